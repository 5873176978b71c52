#!/usr/bin/env python3
"""Prints 2 KB events signed + validated + serialised per second
(xml_sign_bench) beside the RSA-2048 signing rate of `openssl speed -seconds 3
rsa2048` on the same machine, and their ratio (goal: at least 80 %), with the
RSA signature alone and each half of the road for comparison. All count CPU
time; each is run five times, alternating, and the best run of each is kept,
so a busy machine disturbs the comparison less. The ratio of each round's
two runs (taken back to back) is printed too, as the spread a busy machine
gives.

usage: xml_sign_speed.py BUILD_DIR
"""
import statistics
import sys

from openssl_speed import benchmark_rates, rsa2048_signs_per_second

BENCHMARKS = ("BM_AssinarValidarEvento", "BM_AssinaturaRsaSomente", "BM_AssinarSomente", "BM_ValidarSomente")


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    best = dict.fromkeys(BENCHMARKS, 0.0)
    openssl = 0.0
    rodadas = []
    for _ in range(5):
        rates = benchmark_rates(f"{sys.argv[1]}/bench/security/xml_sign_bench")
        for name in BENCHMARKS:
            best[name] = max(best[name], rates[name])
        openssl_rodada = rsa2048_signs_per_second()
        openssl = max(openssl, openssl_rodada)
        rodadas.append(100 * rates["BM_AssinarValidarEvento"] / openssl_rodada)
    eventos, rsa = best["BM_AssinarValidarEvento"], best["BM_AssinaturaRsaSomente"]
    print(f"openssl speed rsa2048 sign:               {openssl:10.1f} /s")
    print(f"RSA-2048 signature through DocSSL:        {rsa:10.1f} /s  ({100 * rsa / openssl:5.1f} %)")
    print(f"2 KB event sign + validate + serialise:   {eventos:10.1f} /s  "
          f"({100 * eventos / openssl:5.1f} %, goal >= 80 %)")
    print(f"  each round's ratio: min {min(rodadas):5.1f} %, median {statistics.median(rodadas):5.1f} %, "
          f"max {max(rodadas):5.1f} %")
    print(f"  sign + serialise only:                  {best['BM_AssinarSomente']:10.1f} /s")
    print(f"  validate only:                          {best['BM_ValidarSomente']:10.1f} /s")
    print(f"  per event: RSA {1e6 / rsa:6.1f} us, XML work {1e6 / eventos - 1e6 / rsa:6.1f} us")


if __name__ == "__main__":
    main()
