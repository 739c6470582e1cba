// Runs a fuzz target without libFuzzer: every seed given (files, or folders of them), then until
// -max_total_time=S seconds have passed (or -runs=N inputs), mutations of the seeds drawn from
// -seed=N (fixed by default, so a run can be repeated). libFuzzer's flags, so one call fits
// both. An input that ends the run badly is kept as ./absturz-<name>-<n> first (undefined
// behaviour only with UBSAN_OPTIONS=abort_on_error=1, as the tests set it).
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
#include <sanitizer/common_interface_defs.h>
// Set only when built with the compiler's address or undefined-behaviour sanitizer macros; it
// guards the sanitizer death callback below.
#define ZF_MIT_SANITIZER 1
#endif

// The fuzz target linked into this program; it is called once per input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse);

namespace {
using Bytes = std::vector<uint8_t>;

// The input being run, its name and its running number, set before each call so the signal handler
// and the sanitizer callback can save it; nummer counts seeds and mutations alike, starting at 1.
Bytes aktuell;
std::string aktuellName;
unsigned long long nummer = 0;

// If the file cannot be created the input is lost, but the message is still printed.
void SichereEingabe() {
  const std::string name = "absturz-" + aktuellName + "-" + std::to_string(nummer);
  if (FILE* f = std::fopen(name.c_str(), "wb")) {
    std::fwrite(aktuell.data(), 1, aktuell.size(), f);
    std::fclose(f);
  }
  std::fprintf(stderr, "Eingabe Nr. %llu (%s) gesichert als %s\n", nummer, aktuellName.c_str(),
               name.c_str());
}

// After saving, the default action is restored and the signal raised again, so the process still
// ends by that signal and its exit status shows it.
void BeiAbbruch(int signal) {
  SichereEingabe();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void Lauf(const Bytes& eingabe, const std::string& name) {
  aktuell = eingabe;
  aktuellName = name;
  ++nummer;
  // A copy of exactly the input's size, so a read past its end is caught.
  std::vector<uint8_t> genau(eingabe);
  LLVMFuzzerTestOneInput(genau.data(), genau.size());
}

// An unreadable file gives an empty input.
Bytes Lies(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Pieces that mean something to the formats under test.
const char* const kStuecke[] = {"\r\n",
                                "\n",
                                "\r",
                                "'",
                                "''",
                                "\\n",
                                "<",
                                ">",
                                "</",
                                "/>",
                                "&",
                                "&amp;",
                                "\"",
                                "=",
                                ";",
                                ",",
                                "(",
                                ")",
                                "NULL",
                                "-",
                                ".",
                                "0",
                                "9999",
                                "29.02.",
                                "INSERT INTO ",
                                "VALUES(",
                                "<CONFIG>",
                                "<e>",
                                "</e>",
                                "\xc3\xa4",
                                "\xe2\x80\x9e",
                                "\xff",
                                "\xed\xa0\x80"};

Bytes Mutiere(const std::vector<Bytes>& saat, std::mt19937_64& zufall) {
  // bis(n) draws from 0 to n-1 and returns 0 for n = 0, so an empty buffer or list never divides
  // by zero.
  const auto bis = [&zufall](size_t n) { return n ? size_t(zufall() % n) : 0; };
  Bytes b = saat[bis(saat.size())];
  const size_t schritte = 1 + bis(8);
  for (size_t i = 0; i < schritte; ++i) {
    // pos can reach b.size() itself, so insertions can also append.
    const size_t pos = bis(b.size() + 1);
    switch (bis(7)) {
      case 0:
        if (!b.empty()) b[bis(b.size())] ^= uint8_t(1u << bis(8));
        break;
      case 1:
        if (!b.empty()) b[bis(b.size())] = uint8_t(zufall());
        break;
      case 2:
        b.insert(b.begin() + pos, 1 + bis(4), uint8_t(zufall()));
        break;
      case 3:
        if (!b.empty()) {
          const size_t von = bis(b.size());
          // Removes 1 to 16 bytes, never past the end: with 10 bytes and von = 7 only 3 remain, so
          // 1 to 3 are removed.
          b.erase(b.begin() + von, b.begin() + von + 1 + bis(std::min<size_t>(b.size() - von, 16)));
        }
        break;
      case 4:
        if (!b.empty()) {
          const size_t von = bis(b.size());
          // Duplicates a run of 1 to 64 of its own bytes at pos.
          const Bytes stueck(b.begin() + von,
                             b.begin() + von + 1 + bis(std::min<size_t>(b.size() - von, 64)));
          b.insert(b.begin() + pos, stueck.begin(), stueck.end());
        }
        break;
      case 5: {
        // Splices in a run of up to 64 bytes from a random seed, possibly the same one.
        const Bytes& andere = saat[bis(saat.size())];
        if (!andere.empty()) {
          const size_t von = bis(andere.size());
          b.insert(b.begin() + pos, andere.begin() + von,
                   andere.begin() + von + 1 + bis(std::min<size_t>(andere.size() - von, 64)));
        }
        break;
      }
      default: {
        const char* s = kStuecke[bis(std::size(kStuecke))];
        b.insert(b.begin() + pos, s, s + std::strlen(s));
      }
    }
    // Capped at 64 KiB after each step, so inserts cannot grow an input without bound.
    if (b.size() > 65536) b.resize(65536);
  }
  return b;
}
}  // namespace

int main(int argc, char** argv) {
  double sekunden = 0;
  long long runden = -1;
  unsigned long long seed = 20260214;
  std::vector<std::filesystem::path> dateien;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Flags are matched by prefix and read from after it: "-max_total_time=" is 16 characters,
    // "-runs=" and "-seed=" 6 each.
    if (a.rfind("-max_total_time=", 0) == 0)
      sekunden = std::atof(a.c_str() + 16);
    else if (a.rfind("-runs=", 0) == 0)
      runden = std::atoll(a.c_str() + 6);
    else if (a.rfind("-seed=", 0) == 0)
      seed = std::strtoull(a.c_str() + 6, nullptr, 10);
    else if (a.rfind("-", 0) == 0)
      continue;  // libFuzzer flags of no meaning here
    else if (std::filesystem::is_directory(a)) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(a))
        if (e.is_regular_file()) dateien.push_back(e.path());
    } else {
      dateien.emplace_back(a);
    }
  }
  // Sorting fixes the order of the seeds, and with it their numbers and the mutations a given
  // -seed draws, whatever order the file system lists them in.
  std::sort(dateien.begin(), dateien.end());
#ifdef ZF_MIT_SANITIZER
  __sanitizer_set_death_callback(SichereEingabe);
#endif
  // SIGABRT covers failed assertions and sanitizer reports that abort; the input is saved before
  // the process ends.
  std::signal(SIGABRT, BeiAbbruch);

  std::vector<Bytes> saat;
  for (const auto& d : dateien) {
    saat.push_back(Lies(d));
    Lauf(saat.back(), d.filename().string());
  }
  // Without seeds, mutations start from one empty input.
  if (saat.empty()) saat.emplace_back();
  std::mt19937_64 zufall(seed);
  const auto ende = std::chrono::steady_clock::now() + std::chrono::duration<double>(sekunden);
  unsigned long long mutationen = 0;
  // Without -runs the clock decides, and with the default of 0 seconds only the seeds run; with
  // -runs=N exactly N mutations run, however long they take.
  while ((runden < 0 ? std::chrono::steady_clock::now() < ende : (long long)mutationen < runden)) {
    Lauf(Mutiere(saat, zufall), "mutation");
    ++mutationen;
  }
#ifdef ZF_MIT_SANITIZER
  // A leak is only found at exit and belongs to no single input.
  __sanitizer_set_death_callback(nullptr);
#endif
  // Reached only if no input ended the process.
  std::printf("%zu Saateingaben und %llu Mutationen (seed %llu) ohne Befund.\n", dateien.size(),
              mutationen, seed);
  return 0;
}
