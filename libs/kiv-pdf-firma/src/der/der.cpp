/*
 * Parses DER into a tree of elements and writes DER back. Reading is recursive: each header is
 * checked first, then the content of primitive universal types, then the children, and a failure
 * carries its byte position in the whole input. Elements hold views of the caller's bytes, so that
 * input must outlive the tree. The writers add up the content length before they emit a header. A
 * sorted collection builds SET OF values one element at a time, under the same byte order the
 * reader applies to SET children.
 */
#include "kiv_pdf_firma/der/der.hpp"

#include <algorithm>

namespace kiv_pdf_firma::der {

namespace {

// Deep enough for certificates and CMS; bounds the recursion on hostile input.
constexpr int kProfundidadMaxima = 40;

// The position counts from the start of the whole input, which is why callers pass a slice
// together with its base offset.
ErrorDer fallo(std::string_view tipo, std::size_t posicion) {
  return {std::string(tipo) + " at DER byte " + std::to_string(posicion)};
}

struct Cabecera {
  std::size_t largo_cabecera = 0;
  std::size_t largo = 0;
};

// The header of the element at the start of `bytes` (whose first byte is at `base` in the input).
Resultado<Cabecera> leer_cabecera(Vista bytes, std::size_t base) {
  if (bytes.empty()) return std::unexpected(fallo("datos truncados", base));
  // Five low bits set mean the tag number continues in further bytes, while an element here keeps
  // its tag in a single byte.
  if ((bytes[0] & 0x1F) == 0x1F) return std::unexpected(fallo("etiqueta de número alto", base));
  if (bytes.size() < 2) return std::unexpected(fallo("datos truncados", base + 1));
  const std::uint8_t primero = bytes[1];
  Cabecera cabecera;
  if (primero < 0x80) {
    cabecera = {2, primero};
  } else {
    if (primero == 0x80) return std::unexpected(fallo("longitud indefinida", base + 1));
    const std::size_t n = primero & 0x7F;
    // Four length bytes give at most 2^32 - 1, so the shifts below cannot overflow.
    if (n > 4) return std::unexpected(fallo("longitud demasiado larga", base + 1));
    if (bytes.size() < 2 + n) return std::unexpected(fallo("datos truncados", base + bytes.size()));
    std::size_t largo = 0;
    for (std::size_t i = 0; i < n; ++i) largo = (largo << 8) | bytes[2 + i];
    // DER wants the shortest length form: 81 7F should be 7F and 82 00 80 should be 81 80, so both
    // are refused.
    if (bytes[2] == 0 || largo < 0x80) return std::unexpected(fallo("longitud no mínima", base + 1));
    cabecera = {2 + n, largo};
  }
  // The header is known to fit by now, so this subtraction cannot wrap, whereas adding the two
  // lengths could.
  if (cabecera.largo > bytes.size() - cabecera.largo_cabecera)
    return std::unexpected(fallo("datos truncados", base + bytes.size()));
  return cabecera;
}

// The content rules of DER for the universal types whose form it fixes.
Resultado<void> comprobar_primitivo(std::uint8_t tag, Vista c, std::size_t posicion) {
  auto malo = [&] { return std::unexpected(fallo("valor no DER", posicion)); };
  switch (tag) {
    case 0x00:
      return std::unexpected(fallo("etiqueta no válida", posicion));
    case etiqueta::kBooleano:
      if (c.size() != 1 || (c[0] != 0x00 && c[0] != 0xFF)) return malo();
      break;
    case etiqueta::kEntero:
      if (c.empty()) return malo();
      // A leading byte that only repeats the sign is redundant: 00 7F is refused, but 00 80 is
      // kept because 80 alone would be negative.
      if (c.size() > 1 && ((c[0] == 0x00 && c[1] < 0x80) || (c[0] == 0xFF && c[1] >= 0x80))) return malo();
      break;
    case etiqueta::kNulo:
      if (!c.empty()) return malo();
      break;
    case etiqueta::kOid: {
      // The last byte must close a component, so its continuation bit has to be clear.
      if (c.empty() || (c.back() & 0x80) != 0) return malo();
      bool inicio = true;
      for (const std::uint8_t b : c) {
        // A component that starts with 0x80 is padded with seven zero bits, hence not minimal.
        if (inicio && b == 0x80) return malo();
        inicio = (b & 0x80) == 0;
      }
      break;
    }
    case etiqueta::kBits:
      // The first content byte counts the unused bits of the last one; an empty bit string has
      // none to count.
      if (c.empty() || c[0] > 7 || (c.size() == 1 && c[0] != 0)) return malo();
      // Unused bits must be zero: with a count of 3 the mask is 7, so a last byte of A8 passes and
      // A9 fails.
      if (c.size() > 1 && (c.back() & ((1u << c[0]) - 1)) != 0) return malo();
      break;
    case 0x10:
    case 0x11:
      return std::unexpected(fallo("SEQUENCE o SET en forma primitiva", posicion));
    default:
      break;
  }
  return {};
}

// Children out of order are accepted and sorted here. Sorting also makes equal elements
// neighbours, so one pass finds duplicates.
Resultado<void> ordenar_hijos(std::vector<Elemento>& hijos) {
  std::ranges::stable_sort(hijos, [](const Elemento& a, const Elemento& b) { return antes(a.entero, b.entero); });
  for (std::size_t i = 1; i < hijos.size(); ++i)
    if (std::ranges::equal(hijos[i - 1].entero, hijos[i].entero))
      return std::unexpected(fallo("elemento repetido en un SET OF", hijos[i].posicion));
  return {};
}

Resultado<Elemento> leer(Vista bytes, std::size_t base, int profundidad) {
  // The root has depth 0, so 41 levels are read before this refuses.
  if (profundidad > kProfundidadMaxima) return std::unexpected(fallo("anidamiento excesivo", base));
  auto cabecera = leer_cabecera(bytes, base);
  if (!cabecera) return std::unexpected(cabecera.error());
  Elemento e;
  e.etiqueta = bytes[0];
  e.posicion = base;
  // Bytes after this element are left out of the view; the caller decides whether they may exist.
  e.entero = bytes.first(cabecera->largo_cabecera + cabecera->largo);
  e.contenido = e.entero.subspan(cabecera->largo_cabecera);
  const bool universal = (e.etiqueta & 0xC0) == 0;
  if (!e.construido()) {
    if (universal) {
      auto bien = comprobar_primitivo(e.etiqueta, e.contenido, base);
      if (!bien) return std::unexpected(bien.error());
    }
    return e;
  }
  // This turns away the BER strings split into pieces. Tags of other classes are descended into
  // whatever their number.
  if (universal && e.etiqueta != etiqueta::kSecuencia && e.etiqueta != etiqueta::kConjunto)
    return std::unexpected(fallo("forma construida no DER", base));
  const std::size_t inicio = base + cabecera->largo_cabecera;
  // A child takes at least two bytes, so the loop ends, and it sees only the rest of this content,
  // so it cannot reach past its parent.
  for (std::size_t hecho = 0; hecho < e.contenido.size();) {
    auto hijo = leer(e.contenido.subspan(hecho), inicio + hecho, profundidad + 1);
    if (!hijo) return std::unexpected(hijo.error());
    hecho += hijo->entero.size();
    e.hijos.push_back(std::move(*hijo));
  }
  // A set under an implicit tag is not recognised as one and keeps its input order.
  if (e.etiqueta == etiqueta::kConjunto) {
    auto bien = ordenar_hijos(e.hijos);
    if (!bien) return std::unexpected(bien.error());
  }
  return e;
}

// Counts the tag byte too: a length of 127 needs 2 bytes, 200 needs 3 and 300 needs 4.
std::size_t largo_cabecera(std::size_t largo) {
  std::size_t n = 0;
  for (std::size_t resto = largo; resto > 0; resto >>= 8) ++n;
  return largo < 0x80 ? 2 : 2 + n;
}

void escribir_cabecera(Bytes& out, std::uint8_t tag, std::size_t largo) {
  out.push_back(tag);
  if (largo < 0x80) {
    out.push_back(static_cast<std::uint8_t>(largo));
    return;
  }
  const std::size_t n = largo_cabecera(largo) - 2;
  out.push_back(static_cast<std::uint8_t>(0x80 | n));
  // Most significant byte first: 300 is written as 82 01 2C.
  for (std::size_t i = n; i-- > 0;) out.push_back(static_cast<std::uint8_t>(largo >> (8 * i)));
}

}  // namespace

// The input must be exactly one element; the error for surplus bytes points at the first of them.
Resultado<Elemento> decodificar(Vista bytes) {
  auto e = leer(bytes, 0, 0);
  if (!e) return e;
  if (e->entero.size() != bytes.size()) return std::unexpected(fallo("bytes sobrantes", e->entero.size()));
  return e;
}

// Only the children move; `entero` keeps the old bytes, and `codificar` is what writes the new
// order.
Resultado<void> ordenar(Elemento& conjunto) { return ordenar_hijos(conjunto.hijos); }

// Primitive and childless elements are copied from `entero`. Others are rebuilt from their
// children, so sorting or changing those shows in the output.
Bytes codificar(const Elemento& elemento) {
  if (!elemento.construido() || elemento.hijos.empty()) return {elemento.entero.begin(), elemento.entero.end()};
  std::size_t largo = 0;
  std::vector<Bytes> partes;
  partes.reserve(elemento.hijos.size());
  for (const Elemento& hijo : elemento.hijos) {
    partes.push_back(codificar(hijo));
    largo += partes.back().size();
  }
  Bytes out;
  out.reserve(largo_cabecera(largo) + largo);
  escribir_cabecera(out, elemento.etiqueta, largo);
  for (const Bytes& parte : partes) out.insert(out.end(), parte.begin(), parte.end());
  return out;
}

Bytes tlv(std::uint8_t tag, Vista contenido) {
  Bytes out;
  out.reserve(largo_cabecera(contenido.size()) + contenido.size());
  escribir_cabecera(out, tag, contenido.size());
  out.insert(out.end(), contenido.begin(), contenido.end());
  return out;
}

// The parts must already be encoded, and they are joined in the order given.
Bytes secuencia(std::initializer_list<Vista> partes, std::uint8_t tag) {
  std::size_t largo = 0;
  for (const Vista parte : partes) largo += parte.size();
  Bytes out;
  out.reserve(largo_cabecera(largo) + largo);
  escribir_cabecera(out, tag, largo);
  for (const Vista parte : partes) out.insert(out.end(), parte.begin(), parte.end());
  return out;
}

// Takes a big-endian magnitude and keeps the INTEGER positive: 00 00 80 is stripped to 80, then
// gains a zero and becomes 02 02 00 80. An empty magnitude encodes as zero.
Bytes entero_sin_signo(Vista magnitud) {
  std::size_t inicio = 0;
  while (inicio + 1 < magnitud.size() && magnitud[inicio] == 0) ++inicio;
  const Vista cifras = magnitud.subspan(inicio);
  const bool signo = cifras.empty() || (cifras[0] & 0x80) != 0;
  Bytes contenido;
  contenido.reserve(cifras.size() + 1);
  if (signo) contenido.push_back(0);
  contenido.insert(contenido.end(), cifras.begin(), cifras.end());
  if (cifras.size() == 1 && cifras[0] == 0) contenido.resize(1);
  return tlv(etiqueta::kEntero, contenido);
}

Bytes entero(long valor) {
  Bytes contenido;
  for (int i = 7; i >= 0; --i)
    contenido.push_back(static_cast<std::uint8_t>(static_cast<unsigned long>(valor) >> (8 * i)));
  // Drops leading bytes that only repeat the sign, under the rule the reader enforces: 128 stays
  // 00 80, -1 shrinks to FF.
  std::size_t inicio = 0;
  while (inicio + 1 < contenido.size() && ((contenido[inicio] == 0x00 && contenido[inicio + 1] < 0x80) ||
                                           (contenido[inicio] == 0xFF && contenido[inicio + 1] >= 0x80)))
    ++inicio;
  return tlv(etiqueta::kEntero, Vista(contenido).subspan(inicio));
}

Bytes octetos(Vista contenido) { return tlv(etiqueta::kOctetos, contenido); }
Bytes oid(Vista contenido) { return tlv(etiqueta::kOid, contenido); }
Bytes nulo() { return {etiqueta::kNulo, 0x00}; }

// A prefix sorts before the longer value, though two complete elements cannot be prefixes of each
// other, since the header fixes the length.
bool antes(Vista a, Vista b) { return std::ranges::lexicographical_compare(a, b); }

// Keeps `elementos_` sorted and free of repeats, which lets `codificar` simply join them. A
// repeated element leaves the collection as it was.
Resultado<void> Conjunto::insertar(Bytes elemento) {
  const auto sitio =
      std::ranges::lower_bound(elementos_, elemento, [](const Bytes& x, const Bytes& y) { return antes(x, y); });
  if (sitio != elementos_.end() && *sitio == elemento)
    return std::unexpected(ErrorDer{"elemento repetido en un SET OF"});
  elementos_.insert(sitio, std::move(elemento));
  return {};
}

bool Conjunto::contiene(Vista elemento) const {
  return std::ranges::any_of(elementos_, [&](const Bytes& e) { return std::ranges::equal(e, elemento); });
}

Bytes Conjunto::codificar(std::uint8_t tag) const {
  std::size_t largo = 0;
  for (const Bytes& e : elementos_) largo += e.size();
  Bytes out;
  out.reserve(largo_cabecera(largo) + largo);
  escribir_cabecera(out, tag, largo);
  for (const Bytes& e : elementos_) out.insert(out.end(), e.begin(), e.end());
  return out;
}

// Seven bits per byte, high bit set while a component continues: 2A 86 48 gives 42, then 6 * 128 +
// 72 = 840, so the text is 1.2.840.
std::string oid_texto(Vista contenido) {
  std::string texto;
  std::uint64_t valor = 0;
  bool primero = true;
  for (const std::uint8_t b : contenido) {
    valor = (valor << 7) | (b & 0x7F);
    if ((b & 0x80) != 0) continue;
    if (primero) {
      // The first value packs two arcs as 40 * first + second. Only arc 2 may have a second part
      // above 39, so 85 reads as 2.45 - 0, that is 85 - 80 = 5, or 2.5.
      const std::uint64_t arco = valor < 40 ? 0 : valor < 80 ? 1 : 2;
      texto = std::to_string(arco) + "." + std::to_string(valor - 40 * arco);
      primero = false;
    } else {
      texto += "." + std::to_string(valor);
    }
    valor = 0;
  }
  return texto;
}

// Null is accepted as input so that the result of a lookup can be passed on directly. The returned
// pointer is the one received.
Resultado<const Elemento*> esperar(const Elemento* elemento, std::uint8_t tag) {
  if (elemento == nullptr) return std::unexpected(ErrorDer{"elemento ausente"});
  if (elemento->etiqueta != tag) return std::unexpected(fallo("etiqueta inesperada", elemento->posicion));
  return elemento;
}

}  // namespace kiv_pdf_firma::der
