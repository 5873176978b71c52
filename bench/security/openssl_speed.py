"""Shared by the security benchmark scripts: OpenSSL's own RSA-2048 signing
rate on this machine, and the items-per-second figures of a Google Benchmark
program."""
import json
import re
import subprocess


def rsa2048_signs_per_second():
    """Signatures per second reported by `openssl speed -seconds 3 rsa2048`."""
    out = subprocess.run(["openssl", "speed", "-seconds", "3", "rsa2048"], check=True,
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        m = re.match(r"\s*rsa\s+2048 bits\s+\S+s\s+\S+s\s+([\d.]+)\s+([\d.]+)", line)
        if m:
            return float(m.group(1))
    raise SystemExit("openssl speed: no rsa 2048 line in\n" + out)


def benchmark_rates(program):
    """items_per_second of each benchmark of a Google Benchmark program, by name."""
    out = subprocess.run([program, "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
    return {b["name"].split("/")[0]: b["items_per_second"] for b in json.loads(out)["benchmarks"]}
