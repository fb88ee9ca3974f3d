// Reads big-integer operations from standard input, one a line, and writes
// each result on a line; the reference script compares them with Python.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/KwErrors.h"
#include "crypto/KwBigInteger.h"

using kw::TBigInteger;

namespace {

TBigInteger Num(const std::string& s) { return TBigInteger::CreateFromString(s, 10); }

// Two lower-case digits per byte, high half first and leading zeros kept, so 0x0a gives \"0a\" and
// the text shows the exact byte count.
std::string Hex(const std::vector<uint8_t>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t x : b) {
    s += d[x >> 4];
    s += d[x & 15];
  }
  return s;
}

// Reads two digits at a time; the loop condition needs a full pair, so a single digit at the end
// is ignored.
std::vector<uint8_t> FromHex(const std::string& h) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
  return out;
}

// Picks the operation by name and takes its operands by position, so a line must carry as many as
// its operation reads. Numbers are decimal in and out, except where a radix is given (tostr,
// fromstr) or bytes travel as hex (tobytes, frombytes).
std::string Run(const std::string& op, const std::vector<std::string>& a) {
  if (op == "add") return Num(a[0]).Add(Num(a[1])).ToString();
  if (op == "sub") return Num(a[0]).Subtract(Num(a[1])).ToString();
  if (op == "mul") return Num(a[0]).Multiply(Num(a[1])).ToString();
  if (op == "div") return Num(a[0]).Divide(Num(a[1])).ToString();
  if (op == "divmod") {
    TBigInteger q, r;
    TBigInteger::DivMod(Num(a[0]), Num(a[1]), q, r);
    // Both results go on one line, quotient first, to keep one output line for each operation.
    return q.ToString() + " " + r.ToString();
  }
  if (op == "mod") return Num(a[0]).Mod(Num(a[1])).ToString();
  if (op == "modpow") return Num(a[0]).ModPow(Num(a[1]), Num(a[2])).ToString();
  if (op == "modinv") return Num(a[0]).ModInverse(Num(a[1])).ToString();
  if (op == "gcd") return Num(a[0]).GCD(Num(a[1])).ToString();
  if (op == "shl") return Num(a[0]).ShiftLeft(uint32_t(std::stoul(a[1]))).ToString();
  if (op == "shr") return Num(a[0]).ShiftRight(uint32_t(std::stoul(a[1]))).ToString();
  if (op == "and") return Num(a[0]).And(Num(a[1])).ToString();
  if (op == "or") return Num(a[0]).Or(Num(a[1])).ToString();
  if (op == "xor") return Num(a[0]).Xor(Num(a[1])).ToString();
  if (op == "cmp") return std::to_string(Num(a[0]).Compare(Num(a[1])));
  if (op == "bitcount") return std::to_string(Num(a[0]).BitCount());
  if (op == "tostr") return Num(a[0]).ToStringRadix(std::stoi(a[1]));
  if (op == "fromstr") return TBigInteger::CreateFromString(a[0], std::stoi(a[1])).ToString();
  if (op == "tobytes") return Hex(Num(a[0]).ToBytes(std::stoi(a[1])));
  if (op == "frombytes") return TBigInteger::CreateFromBytes(FromHex(a[0])).ToString();
  if (op == "polymulmod") return TBigInteger::PolyMulMod(Num(a[0]), Num(a[1]), Num(a[2])).ToString();
  if (op == "polysqrmod") return TBigInteger::PolySquareMod(Num(a[0]), Num(a[1])).ToString();
  if (op == "polyinv") return TBigInteger::PolyInverse(Num(a[0]), Num(a[1])).ToString();
  if (op == "polydivmod") return TBigInteger::PolyDivMod(Num(a[0]), Num(a[1]), Num(a[2])).ToString();
  if (op == "isprime") return Num(a[0]).CheckPrime(20) ? "1" : "0";
  // Returned as ordinary text and not thrown, so an unknown name still produces its line of
  // output.
  return "ERR unknown operation";
}

}  // namespace

int main() {
  std::string line;
  // Results are matched to requests by position, so even a blank line is answered: its operation
  // is empty and comes back as unknown.
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op, arg;
    std::vector<std::string> args;
    in >> op;
    while (in >> arg) args.push_back(arg);
    // A failure such as a refused operand becomes an ERR line in place of the result, and the loop
    // goes on with the next request.
    try {
      std::cout << Run(op, args) << '\n';
    } catch (const kw::Exception& e) {
      std::cout << "ERR " << e.what() << '\n';
    }
  }
  return 0;
}
