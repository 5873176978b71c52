#!/usr/bin/env python3
"""Prints RSA-2048 signatures per second through DocSSL::CalcHash
(calc_hash_bench) beside the signing rate of `openssl speed -seconds 3
rsa2048` on the same machine, and their ratio (goal: at least 90 %). Both
count CPU time; each is run three times, alternating, and the best run of
each is kept, so a busy machine disturbs the comparison less.

usage: calc_hash_speed.py BUILD_DIR
"""
import sys

from openssl_speed import benchmark_rates, rsa2048_signs_per_second


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    openssl = rsa = sha = 0.0
    for _ in range(3):
        rates = benchmark_rates(f"{sys.argv[1]}/bench/security/calc_hash_bench")
        rsa = max(rsa, rates["BM_CalcHashAssinaRsa2048"])
        sha = max(sha, rates["BM_CalcHashSha256Documento2KB"])
        openssl = max(openssl, rsa2048_signs_per_second())
    print(f"openssl speed rsa2048 sign:             {openssl:10.1f} /s")
    print(f"RSA-2048 signature through CalcHash:    {rsa:10.1f} /s  ({100 * rsa / openssl:5.1f} %, goal >= 90 %)")
    print(f"SHA-256 of a 2 KB document (CalcHash):  {sha:10.1f} /s")


if __name__ == "__main__":
    main()
