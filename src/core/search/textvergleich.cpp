#include "core/search/textvergleich.h"

#include <sqlite3.h>

#include <QChar>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// A–Z to a–z; every other byte stays.
constexpr std::array<unsigned char, 256> KLEIN = [] {
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = (i >= 'A' && i <= 'Z') ? char(i + 32) : char(i);
  return t;
}();

// Writes c as UTF-8 at w; returns the number of bytes.
int Schreibe(char32_t c, char* w) {
  if (c < 0x80) {
    w[0] = char(c);
    return 1;
  }
  if (c < 0x800) {
    w[0] = char(0xC0 | (c >> 6));
    w[1] = char(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    w[0] = char(0xE0 | (c >> 12));
    w[1] = char(0x80 | ((c >> 6) & 0x3F));
    w[2] = char(0x80 | (c & 0x3F));
    return 3;
  }
  w[0] = char(0xF0 | (c >> 18));
  w[1] = char(0x80 | ((c >> 12) & 0x3F));
  w[2] = char(0x80 | ((c >> 6) & 0x3F));
  w[3] = char(0x80 | (c & 0x3F));
  return 4;
}

// The code point starting at p (not ASCII); a broken sequence reads as U+FFFD of one byte.
char32_t Lies(const unsigned char*& p, const unsigned char* ende) {
  const unsigned char b = *p++;
  int n = 0;
  char32_t c = 0;
  if ((b & 0xE0) == 0xC0) {
    n = 1;
    c = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 2;
    c = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    n = 3;
    c = b & 0x07;
  } else {
    return QChar::ReplacementCharacter;
  }
  if (ende - p < n) return QChar::ReplacementCharacter;
  for (int i = 0; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return QChar::ReplacementCharacter;
    c = (c << 6) | (p[i] & 0x3F);
  }
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return QChar::ReplacementCharacter;
  p += n;
  return c;
}

// The text case-folded, as valid UTF-8; both sides of a comparison are folded alike. Runs of
// ASCII, the bulk of German text, are folded eight bytes at a time.
void Falte(const unsigned char* p, int laenge, std::string& aus) {
  constexpr std::uint64_t EINS = 0x0101010101010101ULL, HOCH = 0x8080808080808080ULL;
  const unsigned char* ende = p + (p ? laenge : 0);
  // Room for the rest as it stands; a folded character may be longer than its original.
  aus.resize(std::size_t(ende - p));
  std::size_t pos = 0;
  while (p < ende) {
    if (ende - p >= 8) {
      std::uint64_t x;
      std::memcpy(&x, p, 8);
      if (!(x & HOCH)) {
        const std::uint64_t abA = x + (0x80 - 'A') * EINS, nachZ = x + (0x7F - 'Z') * EINS;
        x |= ((abA ^ nachZ) & HOCH) >> 2;
        std::memcpy(aus.data() + pos, &x, 8);
        pos += 8;
        p += 8;
        continue;
      }
    }
    if (*p < 0x80) {
      aus[pos++] = char(KLEIN[*p++]);
      continue;
    }
    const char32_t c = QChar::toCaseFolded(Lies(p, ende));
    if (aus.size() < pos + 4 + std::size_t(ende - p)) aus.resize(pos + 4 + std::size_t(ende - p));
    pos += std::size_t(Schreibe(c, aus.data() + pos));
  }
  aus.resize(pos);
}

}  // namespace

void FalteText(const unsigned char* p, int laenge, std::string& aus) {
  Falte(p, laenge, aus);
}

namespace {

void Falte(sqlite3_value* wert, std::string& aus) {
  // The text first: asking for the length before it may measure another encoding.
  const unsigned char* p = sqlite3_value_text(wert);
  Falte(p, sqlite3_value_bytes(wert), aus);
}

// Length of the UTF-8 sequence that starts with this byte of a folded (valid) text.
int Laenge(unsigned char b) {
  return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

// LIKE over folded texts: % any run of characters, _ exactly one character.
bool Passt(std::string_view m, std::string_view t) {
  std::size_t i = 0, j = 0, stern = std::string_view::npos, merk = 0;
  while (j < t.size()) {
    if (i < m.size() && m[i] == '%') {
      stern = i++;
      merk = j;
      continue;
    }
    if (i < m.size()) {
      const int n = Laenge(static_cast<unsigned char>(m[i]));
      if (m[i] == '_') {
        ++i;
        j += Laenge(static_cast<unsigned char>(t[j]));
        continue;
      }
      if (t.compare(j, n, m.substr(i, n)) == 0) {
        i += n;
        j += n;
        continue;
      }
    }
    if (stern == std::string_view::npos) return false;
    // The last % takes one character more and the rest is tried again.
    i = stern + 1;
    merk += Laenge(static_cast<unsigned char>(t[merk]));
    j = merk;
  }
  while (i < m.size() && m[i] == '%') ++i;
  return i == m.size();
}

// One code point of a raw text, folded.
char32_t Gefaltet(const unsigned char*& p, const unsigned char* ende) {
  if (*p < 0x80) return KLEIN[*p++];
  return QChar::toCaseFolded(Lies(p, ende));
}

// The pattern as prepared once per statement: folded, and for the usual "%text%" the text's
// code points and the bytes a raw character folding to its first one can start with.
struct TMuster {
  std::string gefaltet;
  bool nurKern = false;
  std::u32string kern;
  std::array<bool, 256> anfang{};
  // The start bytes when there are at most two (searched with memchr; a lead byte is never
  // inside another character), else none.
  unsigned char erstes[2] = {0, 0};
  int ersteAnzahl = 0;
};

void BereiteKern(TMuster& m) {
  const std::string& g = m.gefaltet;
  if (g.size() < 2 || g.front() != '%' || g.back() != '%') return;
  const std::string_view kern = std::string_view(g).substr(1, g.size() - 2);
  if (kern.find_first_of("%_") != std::string_view::npos) return;
  const auto* p = reinterpret_cast<const unsigned char*>(kern.data());
  const auto* ende = p + kern.size();
  while (p < ende) m.kern += Gefaltet(p, ende);
  if (m.kern.empty()) {
    m.nurKern = true;
    return;
  }
  // Broken bytes also read as U+FFFD: such a pattern takes the general way.
  const char32_t f = m.kern.front();
  if (f == QChar::ReplacementCharacter) return;
  // Every character that folds to the first one; case pairs live in the first two planes.
  std::string lead;
  const auto nimm = [&m, &lead, f](char32_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) return;
    if ((c < 0x80 ? char32_t(KLEIN[c]) : QChar::toCaseFolded(c)) != f) return;
    char bytes[4];
    Schreibe(c, bytes);
    const auto b = static_cast<unsigned char>(bytes[0]);
    if (!m.anfang[b]) lead += char(b);
    m.anfang[b] = true;
  };
  for (char32_t c = 0; c < 0x20000; ++c) nimm(c);
  if (f >= 0x20000) nimm(f);
  if (!lead.empty() && lead.size() <= 2) {
    m.ersteAnzahl = int(lead.size());
    for (std::size_t i = 0; i < lead.size(); ++i) m.erstes[i] = static_cast<unsigned char>(lead[i]);
  }
  m.nurKern = true;
}

// Whether the folded text from p on starts with the pattern's code points.
bool BeginntMit(const unsigned char* p, const unsigned char* ende, const std::u32string& kern) {
  for (const char32_t k : kern) {
    if (p >= ende || Gefaltet(p, ende) != k) return false;
  }
  return true;
}

// "%text%" on the raw text: only where a character that folds to the first one starts is the
// rest folded and compared, so most of a text is only scanned, never folded.
bool EnthaeltKern(const unsigned char* p, const unsigned char* ende, const TMuster& m) {
  if (m.kern.empty()) return true;
  const auto suche = [ende](const unsigned char* ab, unsigned char b) {
    return static_cast<const unsigned char*>(std::memchr(ab, b, std::size_t(ende - ab)));
  };
  if (m.ersteAnzahl > 0) {
    const unsigned char* a = suche(p, m.erstes[0]);
    const unsigned char* b = m.ersteAnzahl > 1 ? suche(p, m.erstes[1]) : nullptr;
    while (a || b) {
      const bool nimmA = a && (!b || a < b);
      const unsigned char* c = nimmA ? a : b;
      if (BeginntMit(c, ende, m.kern)) return true;
      if (nimmA)
        a = suche(a + 1, m.erstes[0]);
      else
        b = suche(b + 1, m.erstes[1]);
    }
    return false;
  }
  for (; p < ende; ++p)
    if (m.anfang[*p] && BeginntMit(p, ende, m.kern)) return true;
  return false;
}

TMuster* Bereite(sqlite3_context* ctx, sqlite3_value* wert) {
  auto* m = static_cast<TMuster*>(sqlite3_get_auxdata(ctx, 0));
  if (m) return m;
  m = new TMuster;
  Falte(wert, m->gefaltet);
  BereiteKern(*m);
  sqlite3_set_auxdata(ctx, 0, m, [](void* p) { delete static_cast<TMuster*>(p); });
  // SQLite may have dropped it at once (out of memory): fetch it back, or prepare it again.
  return static_cast<TMuster*>(sqlite3_get_auxdata(ctx, 0));
}

// like(pattern, text), as SQLite calls it for "text LIKE pattern".
void Like(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return;
  const int grenze =
      sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
  if (sqlite3_value_bytes(argv[0]) > grenze) {
    sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
    return;
  }
  TMuster eigen;
  const TMuster* m = Bereite(ctx, argv[0]);
  if (!m) {
    Falte(argv[0], eigen.gefaltet);
    m = &eigen;
  }
  bool treffer = false;
  if (m->nurKern) {
    const unsigned char* p = sqlite3_value_text(argv[1]);
    treffer = p && EnthaeltKern(p, p + sqlite3_value_bytes(argv[1]), *m);
  } else {
    thread_local std::string text;
    Falte(argv[1], text);
    treffer = Passt(m->gefaltet, text);
  }
  sqlite3_result_int(ctx, treffer ? 1 : 0);
}

}  // namespace

bool RegistriereTextvergleich(sqlite3* h) {
  if (!h) return false;
  return sqlite3_create_function_v2(h, "like", 2,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                    &Like, nullptr, nullptr, nullptr) == SQLITE_OK;
}
