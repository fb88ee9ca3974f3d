"""Compares the big-integer driver with Python's integers on random
operands of many sizes."""
import random
import subprocess
import sys

DIGITS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"


def to_radix(n, radix):
    if n == 0:
        return "0"
    neg, n, out = n < 0, abs(n), []
    while n:
        n, r = divmod(n, radix)
        out.append(DIGITS[r])
    return ("-" if neg else "") + "".join(reversed(out))


def clmul(a, b):
    r = 0
    while b:
        if b & 1:
            r ^= a
        a <<= 1
        b >>= 1
    return r


def polymod(a, p):
    m = p.bit_length() - 1
    while a.bit_length() - 1 >= m:
        a ^= p << (a.bit_length() - 1 - m)
    return a


def polyinv(a, p):
    # a^(2^m - 2) in GF(2^m) when p is irreducible
    m = p.bit_length() - 1
    result, base, e = 1, polymod(a, p), (1 << m) - 2
    while e:
        if e & 1:
            result = polymod(clmul(result, base), p)
        base = polymod(clmul(base, base), p)
        e >>= 1
    return result


def is_prime(n, rng):
    if n < 2:
        return False
    for p in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
        if n % p == 0:
            return n == p
    d, s = n - 1, 0
    while d % 2 == 0:
        d //= 2
        s += 1
    bases = [2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37] + [rng.randrange(2, n - 1) for _ in range(20)]
    for a in bases:
        x = pow(a, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


def rand_int(rng, signed=True):
    kind = rng.random()
    bits = rng.choice([1, 2, 31, 32, 33, 63, 64, 65, 95, 96, 97, 127, 128, 129, 255, 256, 512, 1024, 2048,
                       rng.randint(1, 3000)])
    if kind < 0.1:
        v = (1 << bits) - 1
    elif kind < 0.2:
        v = 1 << bits
    elif kind < 0.25:
        v = (1 << bits) + 1
    elif kind < 0.3:
        # Words that push Knuth's estimate to its correction steps.
        v = int("ffffffff" * (bits // 32 + 1), 16) << rng.randint(0, 40)
    elif kind < 0.33:
        v = 0
    else:
        v = rng.getrandbits(bits)
    if signed and rng.random() < 0.4:
        v = -v
    return v


def main():
    driver = sys.argv[1]
    rng = random.Random(20261214)
    cases = []  # (command, expected)
    for _ in range(400):
        a, b = rand_int(rng), rand_int(rng)
        cases.append((f"add {a} {b}", str(a + b)))
        cases.append((f"sub {a} {b}", str(a - b)))
        cases.append((f"mul {a} {b}", str(a * b)))
        cases.append((f"cmp {a} {b}", str((a > b) - (a < b))))
        if b != 0:
            q = abs(a) // abs(b)
            cases.append((f"div {a} {b}", str(q if (a < 0) == (b < 0) else -q)))
            cases.append((f"mod {a} {b}", str(a % abs(b))))
            cases.append((f"divmod {abs(a)} {abs(b)}", f"{abs(a) // abs(b)} {abs(a) % abs(b)}"))
        else:
            cases.append((f"div {a} {b}", "ERR Division by zero"))
        n = rng.randint(0, 200)
        cases.append((f"shl {a} {n}", str(a << n)))
        cases.append((f"shr {a} {n}", str(a >> n)))
        cases.append((f"and {a} {b}", str(a & b)))
        cases.append((f"or {a} {b}", str(a | b)))
        cases.append((f"xor {a} {b}", str(a ^ b)))
        cases.append((f"gcd {a} {b}", str(__import__('math').gcd(a, b))))
        cases.append((f"bitcount {abs(a)}", str(abs(a).bit_length())))
        radix = rng.randint(2, 36)
        cases.append((f"tostr {a} {radix}", to_radix(a, radix)))
        text = to_radix(a, radix)
        if rng.random() < 0.5:
            text = text.lower()
        cases.append((f"fromstr {text} {radix}", str(a) if text not in ("-0",) else "ERR Value negative underflow"))
        ua = abs(a)
        minimal = max(1, (ua.bit_length() + 7) // 8)
        cases.append((f"tobytes {ua} -1", ua.to_bytes(minimal, "big").hex()))
        width = minimal + rng.randint(0, 5)
        cases.append((f"tobytes {ua} {width}", ua.to_bytes(width, "big").hex()))
        if ua.bit_length() > 8:
            cases.append((f"tobytes {ua} {minimal - 1}", "ERR Invalid input arguments"))
        raw = ua.to_bytes(minimal + rng.randint(0, 3), "big")
        cases.append((f"frombytes {raw.hex()}", str(ua)))
    for _ in range(150):
        m = abs(rand_int(rng))
        if m < 2:
            m += 2
        if rng.random() < 0.3:
            m = -m
        base, e = abs(rand_int(rng, False)), abs(rand_int(rng, False)) % (1 << rng.randint(1, 600))
        cases.append((f"modpow {base} {e} {m}", str(pow(base, e, abs(m)))))
        am = abs(m)
        x = abs(rand_int(rng, False))
        try:
            inv = pow(x, -1, am)
            cases.append((f"modinv {x} {am}", str(inv)))
        except ValueError:
            cases.append((f"modinv {x} {am}", "ERR The BigInteger value has no inverse"))
    # Diffie-Hellman sized work: 512-bit modulus, 512-bit exponent.
    for _ in range(20):
        p = rng.getrandbits(512) | (1 << 511) | 1
        g, x = rng.randrange(2, p), rng.getrandbits(512)
        cases.append((f"modpow {g} {x} {p}", str(pow(g, x, p))))
    # Primes and composites.
    for _ in range(60):
        bits = rng.choice([8, 16, 31, 61, 64, 89, 127, 160, 256])
        n = rng.getrandbits(bits) | 1 | (1 << (bits - 1))
        cases.append((f"isprime {n}", "1" if is_prime(n, rng) else "0"))
    for n in [2, 3, 5, 7, 11, 13, 1999, 2003, 561, 1105, 2**61 - 1, 2**89 - 1, 2**127 - 1, (2**61 - 1) * (2**31 - 1),
              3215031751, 25326001]:
        cases.append((f"isprime {n}", "1" if is_prime(n, rng) else "0"))
    # GF(2^m): pentanomial of B-163, trinomial x^233 + x^74 + 1.
    for p in [(1 << 163) | (1 << 7) | (1 << 6) | (1 << 3) | 1, (1 << 233) | (1 << 74) | 1]:
        m = p.bit_length() - 1
        for _ in range(25):
            a, b = rng.getrandbits(m + rng.randint(-20, 60)), rng.getrandbits(m)
            cases.append((f"polymulmod {a} {b} {p}", str(polymod(clmul(a, b), p))))
            cases.append((f"polysqrmod {a} {p}", str(polymod(clmul(a, a), p))))
            if b:
                cases.append((f"polyinv {b} {p}", str(polyinv(b, p))))
                cases.append((f"polydivmod {a} {b} {p}", str(polymod(clmul(a, polyinv(b, p)), p))))

    stdin = "\n".join(c for c, _ in cases) + "\n"
    out = subprocess.run([driver], input=stdin, capture_output=True, text=True, check=True).stdout.splitlines()
    failed = 0
    for (command, expected), got in zip(cases, out):
        if got != expected:
            failed += 1
            if failed <= 20:
                print(f"MISMATCH {command[:200]}\n  expected {expected[:200]}\n  got      {got[:200]}")
    if len(out) != len(cases):
        print(f"driver answered {len(out)} of {len(cases)} lines")
        failed += 1
    passed = len(cases) - failed
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
