/*
 * Each accent is turned into its combining mark, tested for horizontal overlap with a neighbouring
 * letter, and folded into that letter through ICU's NFC pair composition. Results are written in
 * place, so later steps see letters already composed and boxes already widened. No entry is
 * removed: a joined accent keeps its slot, and only its index points elsewhere.
 */
#include "editar/acentos.hpp"

#include "kiv_pdf_core/mupdf.hpp"
#include "types/cajas.hpp"

#include <unicode/normalizer2.h>

#include <cmath>
#include <optional>

namespace kiv_pdf_core::editar {

namespace {

// The combining mark a spacing accent stands for, or 0.
char32_t marca_de(char32_t c) {
  if (c >= 0x300 && c <= 0x36F) return c;
  switch (c) {
    case U'`':
      return 0x300;
    case U'\u00B4':
    case U'\u02CA':
      return 0x301;
    case U'^':
    case U'\u02C6':
      return 0x302;
    case U'~':
    case U'\u02DC':
      return 0x303;
    case U'\u00AF':
    case U'\u02C9':
      return 0x304;
    case U'\u02D8':
      return 0x306;
    case U'\u02D9':
      return 0x307;
    case U'\u00A8':
      return 0x308;
    case U'\u02DA':
      return 0x30A;
    case U'\u02DD':
      return 0x30B;
    case U'\u02C7':
      return 0x30C;
    case U'\u00B8':
      return 0x327;
    case U'\u02DB':
      return 0x328;
    default:
      return 0;
  }
}

// Only horizontal extent counts, against the narrower box: an accent at 10–14 over a letter at
// 12–20 shares 2 of its 4 and passes. A box without width never does.
bool sobre(const types::RectPt& acento, const types::RectPt& letra) {
  const float comun = std::fmin(acento.x1, letra.x1) - std::fmax(acento.x0, letra.x0);
  const float menor = std::fmin(acento.x1 - acento.x0, letra.x1 - letra.x0);
  return menor > 0 && comun >= 0.5f * menor;
}

}  // namespace

bool es_acento(char32_t c) { return marca_de(c) != 0; }

Acentuadas componer_acentos(std::span<const char32_t> cs, std::span<const types::RectPt> cajas,
                            const mupdf::Corte* corte) {
  Acentuadas a{{}, {cs.begin(), cs.end()}, {cajas.begin(), cajas.end()}};
  a.de.resize(cs.size());
  UErrorCode error = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(error);
  // Without the normalizer, or with lists of unequal length, every character keeps its own index.
  const bool puede = U_SUCCESS(error) && nfc != nullptr && cs.size() == cajas.size();
  std::optional<std::size_t> anterior;  // the last character kept as itself
  for (std::size_t r = 0; r < cs.size(); ++r) {
    a.de[r] = r;
    // Read from the updated copy, since an earlier accent may have composed into this character.
    const char32_t marca = !puede || (corte != nullptr && corte->cortado()) ? 0 : marca_de(a.c[r]);
    if (marca != 0) {
      // The letter after it first (still unread), then the one kept before it.
      const std::optional<std::size_t> vecinas[] = {r + 1 < cs.size() ? std::optional(r + 1) : std::nullopt, anterior};
      bool unida = false;
      for (const auto& v : vecinas) {
        if (!v || !sobre(a.cajas[r], a.cajas[*v])) continue;
        const UChar32 junto = nfc->composePair(static_cast<UChar32>(a.c[*v]), static_cast<UChar32>(marca));
        // Negative means Unicode has no single character for the pair, so the other neighbour is
        // tried.
        if (junto < 0) continue;
        a.c[*v] = static_cast<char32_t>(junto);
        a.cajas[*v] = unir(a.cajas[*v], a.cajas[r]);
        a.de[r] = *v;
        unida = true;
        break;
      }
      if (unida) continue;
    }
    // A joined accent never gets here, so a second one can still reach the same letter: a, ^, ´
    // gives â, then ấ.
    anterior = r;
  }
  return a;
}

}  // namespace kiv_pdf_core::editar
