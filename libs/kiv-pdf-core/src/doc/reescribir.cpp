/*
 * Writes an open document out whole: objects still lying in object streams are copied as text from
 * the inflated stream, and the rest are printed by MuPDF. `preparar` checks the options and the
 * document, then `marcar` walks the references from the trailer and plans each number it reaches.
 * Only after that are bytes written, in number order, through `Escritor`, whose running count
 * gives the offsets for the cross-reference table. The inflated streams stay in `Reescritura`
 * between the two passes, since the plans hold only offsets into them. What cannot be reproduced
 * ends in a refusal, told apart from a failed write only when writing to a path.
 */
#include "doc/reescribir.hpp"

#include "doc/guardar_en_memoria.hpp"
#include "kiv_pdf_core/doc/escribir_atomico.hpp"
#include "kiv_pdf_core/mupdf/lexico.hpp"
#include "mupdf/guardado.hpp"

#include <array>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>

namespace kiv_pdf_core::doc {

namespace {

// ---------------------------------------------------------------------------------------------
// Reading object text

enum class Pieza { Fin, Entero, Numero, Nombre, Cadena, Simple, AbreLista, CierraLista, AbreDic, CierraDic, R, Otra };

// Each byte's class, looked up in a table: the reading goes over every byte of every object copied.
enum : unsigned char { kBlanco = 1, kDelimitador = 2 };
const std::array<unsigned char, 256> kClases = [] {
  std::array<unsigned char, 256> c{};
  for (int i = 0; i < 256; ++i)
    c[static_cast<std::size_t>(i)] =
        static_cast<unsigned char>((mupdf::es_blanco(i) ? kBlanco : 0) | (mupdf::es_delimitador(i) ? kDelimitador : 0));
  return c;
}();
// The cast to unsigned char matters: where char is signed, a byte above 127 would otherwise index
// before the table.
bool es_blanco(char c) { return (kClases[static_cast<unsigned char>(c)] & kBlanco) != 0; }
bool es_delimitador(char c) { return (kClases[static_cast<unsigned char>(c)] & kDelimitador) != 0; }
// Either bit ends a word, so one test against zero covers blanks and delimiters: in `/Type/Page`
// the second slash ends the first name.
bool corta_palabra(char c) { return kClases[static_cast<unsigned char>(c)] != 0; }
bool es_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A forward reader over text it does not own. `siguiente` leaves `p` just past the piece it read,
// so a caller looks ahead by saving `p` and putting it back. `entero` is overwritten by the next
// integer, so it has to be copied before reading on.
struct Lector {
  std::string_view t;
  std::size_t p = 0;
  std::int64_t entero = 0;  // the value of the last `Entero`

  void saltar() {
    while (p < t.size()) {
      if (es_blanco(t[p])) {
        ++p;
      } else if (t[p] == '%') {
        while (p < t.size() && t[p] != '\n' && t[p] != '\r') ++p;
      } else {
        break;
      }
    }
  }

  Pieza palabra(std::size_t desde) {
    // The word is never empty: `siguiente` gets here only on a byte that is neither blank nor
    // delimiter, so `w[0]` can be read.
    const auto w = t.substr(desde, p - desde);
    if (w == "R") return Pieza::R;
    if (w == "true" || w == "false" || w == "null") return Pieza::Simple;
    std::size_t i = (w[0] == '+' || w[0] == '-') ? 1 : 0;
    bool digitos = false, punto = false;
    for (std::size_t j = i; j < w.size(); ++j) {
      if (w[j] >= '0' && w[j] <= '9') digitos = true;
      else if (w[j] == '.' && !punto) punto = true;
      else return Pieza::Otra;
    }
    // A lone sign or point has no digits and is refused, while `.5`, `5.` and `-3` are numbers.
    if (!digitos) return Pieza::Otra;
    // Only an unsigned integer a reader keeps whole can be half of a reference.
    if (i == 0 && !punto && w.size() <= 9) {
      entero = 0;
      // At most nine digits, so the value is no more than 999999999 and fits an int when it is
      // later used as an object number.
      for (char c : w) entero = entero * 10 + (c - '0');
      return Pieza::Entero;
    }
    return Pieza::Numero;
  }

  // `Otra` may leave `p` where it was, so a caller must stop on it; reading again would give the
  // same piece for ever. `Fin` also stands for a string that is never closed, which makes cut text
  // fail in whatever array or dictionary it lies in.
  Pieza siguiente() {
    saltar();
    if (p >= t.size()) return Pieza::Fin;
    const char c = t[p];
    switch (c) {
      case '(':
        if (const auto fin = mupdf::fin_cadena(t, p)) {
          p = *fin;
          return Pieza::Cadena;
        }
        p = t.size();
        return Pieza::Fin;
      case '<':
        if (p + 1 < t.size() && t[p + 1] == '<') {
          p += 2;
          return Pieza::AbreDic;
        }
        // Blanks are allowed between the digits, and an odd number of digits is accepted, as the
        // text is copied and not decoded.
        for (++p; p < t.size(); ++p) {
          if (t[p] == '>') {
            ++p;
            return Pieza::Cadena;
          }
          if (!es_hex(t[p]) && !es_blanco(t[p])) return Pieza::Otra;
        }
        return Pieza::Fin;
      case '>':
        if (p + 1 < t.size() && t[p + 1] == '>') {
          p += 2;
          return Pieza::CierraDic;
        }
        return Pieza::Otra;
      case '[':
        ++p;
        return Pieza::AbreLista;
      case ']':
        ++p;
        return Pieza::CierraLista;
      case '/':
        for (++p; p < t.size() && !corta_palabra(t[p]); ++p) {}
        return Pieza::Nombre;
      default:
        if (es_delimitador(c)) return Pieza::Otra;  // ) { }
        {
          const std::size_t desde = p;
          while (p < t.size() && !corta_palabra(t[p])) ++p;
          return palabra(desde);
        }
    }
  }
};

bool leer_valor(Lector& l, Pieza pieza, int nivel, std::vector<int>& refs);

// An element of an array or a dictionary's value: an integer followed by an integer and R is a
// reference; inside a dictionary an integer pair without R is not something to guess at.
bool leer_elemento(Lector& l, Pieza pieza, int nivel, std::vector<int>& refs, bool en_dic) {
  if (pieza != Pieza::Entero) return leer_valor(l, pieza, nivel, refs);
  // In `[1 2 3 0 R]`, 1 is followed by 2 and then 3, not R, so the reader goes back and takes 1
  // alone; the same happens at 2; at 3 it finds 0 and R and records object 3.
  const std::int64_t num = l.entero;
  const std::size_t antes = l.p;
  if (l.siguiente() == Pieza::Entero) {
    const std::int64_t gen = l.entero;
    if (l.siguiente() == Pieza::R) {
      if (gen > 65535) return false;
      // `0 0 R` is read as a reference but adds nothing to follow, since number 0 is the head of
      // the free list.
      if (num > 0) refs.push_back(static_cast<int>(num));
      return true;
    }
    if (en_dic) return false;
  }
  // Back to just after the first integer, so what was looked at is read again as the next element
  // or key.
  l.p = antes;
  return true;
}

bool leer_valor(Lector& l, Pieza pieza, int nivel, std::vector<int>& refs) {
  switch (pieza) {
    case Pieza::Nombre:
    case Pieza::Cadena:
    case Pieza::Simple:
    case Pieza::Numero:
    case Pieza::Entero:
      return true;
    case Pieza::AbreLista:
      // Levels 0 to 99 may open an array or a dictionary, so 100 can be nested; the limit bounds
      // the recursion on the stack. Text that ends early leaves the loop too, because `Fin` is not
      // a value and gives false.
      if (nivel >= 100) return false;
      for (;;) {
        const Pieza e = l.siguiente();
        if (e == Pieza::CierraLista) return true;
        if (!leer_elemento(l, e, nivel + 1, refs, false)) return false;
      }
    case Pieza::AbreDic:
      if (nivel >= 100) return false;
      for (;;) {
        const Pieza clave = l.siguiente();
        if (clave == Pieza::CierraDic) return true;
        // Keys must be names, so a value followed by a stray number or word makes the whole object
        // unreadable here and leaves it to MuPDF.
        if (clave != Pieza::Nombre) return false;
        if (!leer_elemento(l, l.siguiente(), nivel + 1, refs, true)) return false;
      }
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Object streams

// An object stream's inflated text and where each object it holds begins.
struct FlujoObjetos {
  mupdf::Buffer datos;
  // A view into the bytes that `datos` owns: it stays good when the struct is moved, but not if
  // the buffer is changed or released.
  std::string_view texto;
  // object number -> (index in the stream, offset of its text); index -1 when the number is
  // listed twice, which leaves the choice to MuPDF.
  std::unordered_map<int, std::pair<int, std::size_t>> objetos;
};

std::optional<FlujoObjetos> leer_flujo(pdf_document* doc, int num) {
  auto dic = mupdf::llamar<mupdf::Objeto>(pdf_load_object, doc, num);
  if (!dic) return std::nullopt;
  auto n = mupdf::llamar(pdf_dict_get_int, dic->get(), PDF_NAME(N));
  auto primero = mupdf::llamar(pdf_dict_get_int, dic->get(), PDF_NAME(First));
  if (!n || !primero || *n < 0 || *primero < 0) return std::nullopt;
  auto abierto = mupdf::llamar<mupdf::Flujo>(pdf_open_stream_number, doc, num);
  if (!abierto) return std::nullopt;
  // Object text inflates to a few times its stream: room for that up front spares the copies
  // that growing into it would make.
  const auto crudo = mupdf::llamar(pdf_to_int64, pdf_dict_get(mupdf::contexto(), dic->get(), PDF_NAME(Length)));
  if (!crudo) return std::nullopt;
  // A /Length of 1000 asks for room for 8000 bytes. From 64 MiB up, or when it is not positive,
  // the hint is 0, so a wrong length in the file cannot ask for a huge block or overflow the
  // product.
  const std::size_t previsto =
      *crudo > 0 && *crudo < (std::int64_t{1} << 26) ? 8 * static_cast<std::size_t>(*crudo) : 0;
  auto datos = mupdf::llamar<mupdf::Buffer>(fz_read_all, abierto->get(), previsto);
  if (!datos) return std::nullopt;
  FlujoObjetos f;
  f.datos = std::move(*datos);
  unsigned char* p = nullptr;
  const std::size_t largo = fz_buffer_storage(mupdf::contexto(), f.datos.get(), &p);
  f.texto = std::string_view(reinterpret_cast<const char*>(p), largo);
  Lector l{f.texto};
  // The stream begins with N pairs of object number and offset, the offsets counted from /First.
  // With N 2, First 10 and the text `11 0 12 25`, object 11 begins at byte 10 and object 12 at
  // byte 35. A pair that is not two integers, or points past the end, rejects the stream.
  for (int i = 0; i < *n; ++i) {
    if (l.siguiente() != Pieza::Entero) return std::nullopt;
    const auto objeto = static_cast<int>(l.entero);
    if (l.siguiente() != Pieza::Entero) return std::nullopt;
    const auto donde = static_cast<std::size_t>(*primero) + static_cast<std::size_t>(l.entero);
    if (donde >= largo) return std::nullopt;
    const auto [it, nuevo] = f.objetos.try_emplace(objeto, i, donde);
    if (!nuevo) it->second.first = -1;
  }
  return f;
}

// ---------------------------------------------------------------------------------------------
// Writing

// Only the edit's whole save is reproduced.
bool opciones_de_edicion(const pdf_write_options& o) {
  // One differing field is enough to refuse, since the writer has no branches for other options. A
  // change to the edit's options that alters the bytes written has to be matched in the writing
  // code as well, because this comparison would still pass.
  const auto e = opciones::edicion_completa();
  return o.do_incremental == e.do_incremental && o.do_pretty == e.do_pretty && o.do_ascii == e.do_ascii &&
         o.do_compress == e.do_compress && o.do_compress_images == e.do_compress_images &&
         o.do_compress_fonts == e.do_compress_fonts && o.do_decompress == e.do_decompress &&
         o.do_garbage == e.do_garbage && o.do_linear == e.do_linear && o.do_clean == e.do_clean &&
         o.do_sanitize == e.do_sanitize && o.do_appearance == e.do_appearance && o.do_encrypt == e.do_encrypt &&
         o.dont_regenerate_id == e.dont_regenerate_id && o.do_snapshot == e.do_snapshot &&
         o.do_preserve_metadata == e.do_preserve_metadata;
}

// How each object is written.
enum class Forma : unsigned char { Nada, Texto, MuPDF };

// `Nada` is both the starting state and the final one of a number that is not written; such a
// number ends up as a free entry in the table. `inicio` and `fin` bound the object in the inflated
// text of stream `flujo`, `fin` excluded, and mean nothing for the other forms.
struct Plan {
  Forma forma = Forma::Nada;
  int gen = 0;
  int flujo = 0;  // Texto: the object stream
  std::size_t inicio = 0, fin = 0;
};

// The references `obj` holds; a stream's own /Length is left out when `de_flujo`, as the save
// writes the length in place and drops the object that held it.
void referencias_de(pdf_obj* obj, std::vector<int>& refs, bool de_flujo = false) {
  fz_context* ctx = mupdf::contexto();
  std::vector<pdf_obj*> pila;
  // Only the stream dictionary's own /Length is passed over; a /Length key in a dictionary nested
  // inside it is followed like any other.
  if (de_flujo && pdf_is_dict(ctx, obj)) {
    for (int i = 0, n = pdf_dict_len(ctx, obj); i < n; ++i)
      if (!pdf_name_eq(ctx, pdf_dict_get_key(ctx, obj, i), PDF_NAME(Length)))
        pila.push_back(pdf_dict_get_val(ctx, obj, i));
  } else {
    pila.push_back(obj);
  }
  // References are recorded and not entered, so the stack goes only through direct values and
  // cycles between objects cannot trap it. Repeated numbers are left in, as `marcar` skips those
  // already planned.
  while (!pila.empty()) {
    pdf_obj* o = pila.back();
    pila.pop_back();
    if (pdf_is_indirect(ctx, o)) {
      refs.push_back(pdf_to_num(ctx, o));
    } else if (pdf_is_dict(ctx, o)) {
      for (int i = 0, n = pdf_dict_len(ctx, o); i < n; ++i) pila.push_back(pdf_dict_get_val(ctx, o, i));
    } else if (pdf_is_array(ctx, o)) {
      for (int i = 0, n = pdf_array_len(ctx, o); i < n; ++i) pila.push_back(pdf_array_get(ctx, o, i));
    }
  }
}

bool nombre_es(pdf_obj* dic, pdf_obj* clave, pdf_obj* nombre) {
  return pdf_name_eq(mupdf::contexto(), pdf_dict_get(mupdf::contexto(), dic, clave), nombre);
}

bool filtro_jpx(pdf_obj* filtro) {
  fz_context* ctx = mupdf::contexto();
  if (pdf_name_eq(ctx, filtro, PDF_NAME(JPXDecode))) return true;
  if (!pdf_is_array(ctx, filtro)) return false;
  for (int i = 0, n = pdf_array_len(ctx, filtro); i < n; ++i)
    if (pdf_name_eq(ctx, pdf_array_get(ctx, filtro, i), PDF_NAME(JPXDecode))) return true;
  return false;
}

// The save strips a leading ASCIIHexDecode before deflating: not reproduced here.
bool filtro_hex_delante(pdf_obj* filtro) {
  fz_context* ctx = mupdf::contexto();
  if (pdf_is_array(ctx, filtro)) return pdf_name_eq(ctx, pdf_array_get(ctx, filtro, 0), PDF_NAME(ASCIIHexDecode));
  return pdf_name_eq(ctx, filtro, PDF_NAME(ASCIIHexDecode));
}

// The file's bytes gathered in blocks of `kBloque` and handed to the sink a block at a time, so
// the file is never held whole in memory; positions count every byte handed in.
class Escritor {
public:
  // The sink is kept by reference and must outlive the writer.
  explicit Escritor(const Sumidero& sumidero) : sumidero_(sumidero) { bloque_.reserve(kBloque); }
  bool datos(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    escritos_ += static_cast<std::int64_t>(n);
    // What is gathered goes out before a large piece is handed over directly, or the bytes would
    // reach the sink out of order. With 200000 bytes waiting, a piece of 100000 passes the block's
    // 262144: the 200000 are sent and the piece starts a new block.
    if (bloque_.size() + n > kBloque) {
      if (!vaciar()) return false;
      if (n >= kBloque) return sumidero_({b, n});
    }
    bloque_.insert(bloque_.end(), b, b + n);
    return true;
  }
  bool texto(std::string_view s) { return datos(s.data(), s.size()); }
  template <class... A>
  bool formato(const char* f, A... a) {
    // Output that does not fit, its closing null included, is refused rather than written cut
    // short.
    char linea[96];
    const int n = std::snprintf(linea, sizeof linea, f, a...);
    return n > 0 && static_cast<std::size_t>(n) < sizeof linea && datos(linea, static_cast<std::size_t>(n));
  }
  // "num gen obj", the line that opens each object (printf costs more than the copy of an object).
  bool cabecera(int num, int gen) {
    // Room for the longest case: 11 characters for each int with its sign, one blank and the 5 of
    // the ending make 28.
    char linea[32];
    char* p = std::to_chars(linea, linea + 11, num).ptr;
    *p++ = ' ';
    p = std::to_chars(p, p + 11, gen).ptr;
    std::memcpy(p, " obj\n", 5);
    return datos(linea, static_cast<std::size_t>(p + 5 - linea));
  }
  // One cross-reference entry as "%010lld %05d %c \n" prints it.
  bool entrada(std::int64_t campo, int gen, char tipo) {
    if (campo < 0 || campo > 9999999999 || gen < 0 || gen > 99999)
      return formato("%010lld %05d %c \n", static_cast<long long>(campo), gen, tipo);
    // Each entry is exactly 20 bytes, as readers find entry n by multiplying. Offset 17 with
    // generation 0 gives `0000000017 00000 n`, a blank and a line feed; the digits are filled in
    // from the right, which leaves zeros in front.
    char linea[20];
    for (int i = 9; i >= 0; --i, campo /= 10) linea[i] = static_cast<char>('0' + campo % 10);
    linea[10] = ' ';
    for (int i = 15; i >= 11; --i, gen /= 10) linea[i] = static_cast<char>('0' + gen % 10);
    linea[16] = ' ';
    linea[17] = tipo;
    linea[18] = ' ';
    linea[19] = '\n';
    return datos(linea, sizeof linea);
  }
  // As pdf_print_obj prints it, tight and not ASCII-only.
  bool objeto(pdf_obj* obj) {
    char local[1024];
    std::size_t n = 0;
    auto impreso = mupdf::llamar(pdf_sprint_obj, static_cast<char*>(local), sizeof local, &n, obj, 1, 0);
    if (!impreso) return false;
    // MuPDF prints into `local` when the text fits and otherwise returns a block of its own, so
    // only a pointer other than `local` is freed.
    const std::unique_ptr<char, Liberar> propio(*impreso != local ? *impreso : nullptr);
    return datos(*impreso, n);
  }
  std::int64_t donde() const { return escritos_; }
  // Has to be called once after the last piece, or the bytes still gathered never reach the sink.
  bool vaciar() {
    if (bloque_.empty()) return true;
    const bool hecho = sumidero_(bloque_);
    bloque_.clear();
    return hecho;
  }

private:
  static constexpr std::size_t kBloque = std::size_t{1} << 18;
  struct Liberar {
    void operator()(char* p) const { fz_free(mupdf::contexto(), p); }
  };
  const Sumidero& sumidero_;
  std::vector<unsigned char> bloque_;
  std::int64_t escritos_ = 0;
};

// A stream as the save's copy writes it: raw data (decrypted, still encoded), deflated when it
// has no filter and is neither XML metadata nor JPX, when that makes it smaller.
bool escribir_flujo(Escritor& w, pdf_document* doc, pdf_obj* obj, int num, int gen) {
  fz_context* ctx = mupdf::contexto();
  const bool desinflar =
      !(nombre_es(obj, PDF_NAME(Type), PDF_NAME(Metadata)) && nombre_es(obj, PDF_NAME(Subtype), PDF_NAME(XML))) &&
      !filtro_jpx(pdf_dict_get(ctx, obj, PDF_NAME(Filter)));
  // Nothing of this object has been written yet, but earlier objects may already be with the sink,
  // so a refusal here makes the whole output useless.
  if (desinflar && filtro_hex_delante(pdf_dict_get(ctx, obj, PDF_NAME(Filter)))) return false;
  auto crudo = mupdf::flujo_crudo(doc, num);
  if (!crudo) return false;
  // The changes to /Filter and /Length go into a copy, so the open document's own dictionary stays
  // as it was.
  auto dic = mupdf::llamar<mupdf::Objeto>(pdf_copy_dict, obj);
  if (!dic) return false;
  unsigned char* p = nullptr;
  std::size_t largo = fz_buffer_storage(ctx, crudo->get(), &p);
  std::vector<unsigned char> comprimido;
  if (desinflar && !pdf_dict_get(ctx, dic->get(), PDF_NAME(Filter))) {
    auto cota = mupdf::llamar(fz_deflate_bound, largo);
    if (!cota) return false;
    comprimido.resize(*cota);
    std::size_t clen = comprimido.size();
    if (!mupdf::llamar(fz_deflate, comprimido.data(), &clen, static_cast<const unsigned char*>(p), largo,
                       FZ_DEFLATE_DEFAULT))
      return false;
    // An empty stream stays plain, as nothing is shorter than 0 bytes. From here `p` may point
    // into `comprimido` instead of `crudo`, and both have to live until the data is written.
    if (clen < largo) {
      p = comprimido.data();
      largo = clen;
      if (!mupdf::llamar(pdf_dict_put, dic->get(), PDF_NAME(Filter), PDF_NAME(FlateDecode))) return false;
    }
  }
  if (!mupdf::llamar(pdf_dict_put_int, dic->get(), PDF_NAME(Length), static_cast<std::int64_t>(largo))) return false;
  return w.cabecera(num, gen) && w.objeto(dic->get()) && w.texto("\nstream\n") && w.datos(p, largo) &&
         w.texto("\nendstream\nendobj\n\n");
}

// `marcar` must have returned true before `escribir` is called, because `escribir` trusts the
// plans as they stand. Plans are indexed by object number and slot 0 is never planned.
class Reescritura {
public:
  explicit Reescritura(pdf_document* doc) : doc_(doc), n_(pdf_xref_len(mupdf::contexto(), doc)), plan_(n_) {}

  bool marcar() {
    std::vector<int> refs;
    referencias_de(pdf_trailer(mupdf::contexto(), doc_), refs);
    pendientes_ = std::move(refs);
    while (!pendientes_.empty()) {
      const int num = pendientes_.back();
      pendientes_.pop_back();
      // Numbers outside the table are dropped, and an object already planned is not planned again,
      // which ends cycles such as a page and its /Parent. A number left as `Nada` may be looked at
      // again, but it adds no references, so the loop still ends.
      if (num <= 0 || num >= n_ || plan_[num].forma != Forma::Nada) continue;
      if (!planear(num)) return false;
    }
    // Loading a damaged object can make MuPDF repair the document and rebuild its cross-reference
    // table, after which the plans may no longer match it.
    return !doc_->repair_attempted;
  }

  bool escribir(Escritor& w) {
    // The header's version as the save writes it; pdf_version would load the catalog.
    const int version = doc_->version;
    if (!w.formato("%%PDF-%d.%d\n", version / 10, version % 10) || !w.texto("%\xC2\xB5\xC2\xB6\n\n")) return false;
    std::vector<std::int64_t> desplazamiento(n_, 0);
    for (int num = 1; num < n_; ++num) {
      const Plan& p = plan_[num];
      if (p.forma == Forma::Nada) continue;
      // Taken before the header goes out, as the table must point at the object's number, not at
      // its contents.
      desplazamiento[num] = w.donde();
      bool hecho = false;
      switch (p.forma) {
        case Forma::Texto: {
          const auto texto = flujos_.at(p.flujo).texto.substr(p.inicio, p.fin - p.inicio);
          hecho = w.cabecera(num, p.gen) && w.texto(texto) && w.texto("\nendobj\n\n");
          break;
        }
        case Forma::MuPDF:
          hecho = escribir_mupdf(w, num, p.gen);
          break;
        case Forma::Nada:
          break;
      }
      if (!hecho) return false;
    }
    return escribir_tabla(w, desplazamiento);
  }

private:
  bool planear(int num) {
    fz_context* ctx = mupdf::contexto();
    auto entrada = mupdf::llamar(pdf_get_xref_entry_no_null, doc_, num);
    if (!entrada) return false;
    const pdf_xref_entry* e = *entrada;
    Plan& p = plan_[num];
    // A reference to a free object is a null the save does not write.
    if (e->type == 'f') return true;
    if (e->type != 'n' && e->type != 'o') return false;
    // In a type `o` entry, `ofs` is the number of the object stream and `gen` the index inside it.
    // An object already loaded is not copied as text, because it may have been changed in memory
    // and the stream still holds the old value.
    if (e->type == 'o' && e->obj == nullptr && e->ofs > 0 && e->ofs < n_) {
      if (auto texto = del_flujo(num, static_cast<int>(e->ofs), e->gen)) {
        // An object that is null is not written, as the save drops it.
        if (flujos_.at(static_cast<int>(e->ofs)).texto.substr(texto->inicio, texto->fin - texto->inicio) == "null")
          return true;
        p = {Forma::Texto, 0, static_cast<int>(e->ofs), texto->inicio, texto->fin};
        pendientes_.insert(pendientes_.end(), texto->referencias.begin(), texto->referencias.end());
        return true;
      }
    }
    // Objects from object streams have generation 0; the entry's `gen` is their index and must not
    // be written as a generation.
    const int gen = e->type == 'o' ? 0 : e->gen;
    auto obj = mupdf::llamar<mupdf::Objeto>(pdf_load_object, doc_, num);
    if (!obj) return false;
    // The save writes no object or cross-reference streams of the file it read.
    if (pdf_is_dict(ctx, obj->get()) && (nombre_es(obj->get(), PDF_NAME(Type), PDF_NAME(ObjStm)) ||
                                         nombre_es(obj->get(), PDF_NAME(Type), PDF_NAME(XRef)))) {
      p = {Forma::Nada, 0};
      return true;
    }
    if (obj->get() == nullptr || pdf_is_null(ctx, obj->get())) return true;
    auto es_flujo = mupdf::llamar(pdf_obj_num_is_stream, doc_, num);
    if (!es_flujo) return false;
    p = {Forma::MuPDF, gen};
    referencias_de(obj->get(), pendientes_, *es_flujo != 0);
    return true;
  }

  // The text of object `num` in object stream `flujo` at index `indice`, when it reads with
  // certainty; nothing leaves it to MuPDF.
  std::optional<TextoObjeto> del_flujo(int num, int flujo, int indice) {
    auto donde = flujos_.find(flujo);
    if (donde == flujos_.end()) {
      auto leido = leer_flujo(doc_, flujo);
      if (!leido) {
        // An unreadable stream is remembered as an empty one, so its other objects go to MuPDF
        // without inflating it again.
        flujos_.emplace(flujo, FlujoObjetos{});
        return std::nullopt;
      }
      donde = flujos_.emplace(flujo, std::move(*leido)).first;
    }
    const auto o = donde->second.objetos.find(num);
    // The text is used only when the stream's own list and the cross-reference entry agree on the
    // index; a number listed twice carries -1 and goes to MuPDF.
    if (o == donde->second.objetos.end() || o->second.first != indice) return std::nullopt;
    return leer_objeto(donde->second.texto, o->second.second);
  }

  bool escribir_mupdf(Escritor& w, int num, int gen) {
    auto obj = mupdf::llamar<mupdf::Objeto>(pdf_load_object, doc_, num);
    if (!obj) return false;
    auto es_flujo = mupdf::llamar(pdf_obj_num_is_stream, doc_, num);
    if (!es_flujo) return false;
    if (*es_flujo) return escribir_flujo(w, doc_, obj->get(), num, gen);
    return w.cabecera(num, gen) && w.objeto(obj->get()) && w.texto("\nendobj\n\n");
  }

  bool escribir_tabla(Escritor& w, const std::vector<std::int64_t>& desplazamiento) {
    fz_context* ctx = mupdf::contexto();
    // Read before the table's first byte, since this is the position that startxref gives.
    const std::int64_t inicio = w.donde();
    // Free entries are linked in order, as the save links them.
    std::vector<std::int64_t> siguiente_libre(n_, 0);
    // With 2 and 4 free among six entries, entry 0 points to 2, 2 to 4, and 4 to 0, which closes
    // the list.
    int ultimo = 0;
    for (int num = 1; num < n_; ++num)
      if (plan_[num].forma == Forma::Nada) siguiente_libre[ultimo] = num, ultimo = num;
    if (!w.formato("xref\n0 %d\n", n_) || !w.entrada(siguiente_libre[0], 65535, 'f')) return false;
    for (int num = 1; num < n_; ++num) {
      const Plan& p = plan_[num];
      const bool libre = p.forma == Forma::Nada;
      const auto campo = libre ? siguiente_libre[num] : desplazamiento[num];
      // A freed number gets the next generation, held at 65535, the largest the format allows.
      const int gen = libre ? std::min(generacion(num) + 1, 65535) : p.gen;
      if (!w.entrada(campo, gen, libre ? 'f' : 'n')) return false;
    }
    pdf_obj* viejo = pdf_trailer(ctx, doc_);
    // Built anew with only the keys put below, so /Prev and the keys of a cross-reference stream
    // do not carry over into a file with a single table.
    auto trailer = mupdf::llamar<mupdf::Objeto>(pdf_new_dict, doc_, 5);
    if (!trailer) return false;
    if (!mupdf::llamar(pdf_dict_put_int, trailer->get(), PDF_NAME(Size), static_cast<std::int64_t>(n_))) return false;
    for (pdf_obj* clave : {PDF_NAME(Info), PDF_NAME(Root)})
      if (pdf_obj* v = pdf_dict_get(ctx, viejo, clave))
        if (!mupdf::llamar(pdf_dict_put, trailer->get(), clave, v)) return false;
    if (pdf_obj* id = pdf_dict_get(ctx, viejo, PDF_NAME(ID))) {
      if (pdf_is_indirect(ctx, id)) return false;
      mupdf::Objeto nuevo;
      // The first half stays, as it identifies the document across saves; the second becomes 16
      // random bytes, so two runs give different files. A shorter /ID is written as it is, and a
      // document without one gets none.
      if (pdf_is_array(ctx, id) && pdf_array_len(ctx, id) >= 2) {
        // The second half renewed, as the save renews it.
        auto copia = mupdf::llamar<mupdf::Objeto>(pdf_copy_array, id);
        if (!copia) return false;
        unsigned char azar[16];
        if (!mupdf::llamar(fz_memrnd, static_cast<std::uint8_t*>(azar), 16)) return false;
        auto cadena = mupdf::llamar(pdf_new_string, static_cast<const char*>(reinterpret_cast<char*>(azar)),
                                    static_cast<std::size_t>(16));
        if (!cadena || !mupdf::llamar(pdf_array_put_drop, copia->get(), 1, *cadena)) return false;
        nuevo = std::move(*copia);
      }
      if (!mupdf::llamar(pdf_dict_put, trailer->get(), PDF_NAME(ID), nuevo ? nuevo.get() : id)) return false;
    }
    return w.texto("\ntrailer\n") && w.objeto(trailer->get()) &&
           w.formato("\nstartxref\n%lld\n%%%%EOF\n", static_cast<long long>(inicio));
  }

  int generacion(int num) {
    auto e = mupdf::llamar(pdf_get_xref_entry_no_null, doc_, num);
    return e ? (*e)->gen : 0;
  }

  pdf_document* doc_;
  // Declared before `plan_`, which is sized from it; members are initialised in this order.
  int n_;
  std::vector<Plan> plan_;
  std::vector<int> pendientes_;
  std::unordered_map<int, FlujoObjetos> flujos_;
};

}  // namespace

std::optional<TextoObjeto> leer_objeto(std::string_view texto, std::size_t desde) {
  Lector l{texto, desde};
  l.saltar();
  TextoObjeto t;
  t.inicio = l.p;
  const Pieza primera = l.siguiente();
  // A leading integer may be a plain number or the start of a reference, and what follows may
  // already belong to the next object in the stream, so it is not decided here.
  if (primera == Pieza::Entero) return std::nullopt;
  if (!leer_valor(l, primera, 0, t.referencias)) return std::nullopt;
  // The end is just past the value, so blanks and the objects that follow are left out of the
  // copy.
  t.fin = l.p;
  return t;
}

namespace {

// The objects to write, when this writer reproduces the save of `pdf` with `opciones`.
std::optional<Reescritura> preparar(pdf_document* pdf, const pdf_write_options& opciones) {
  if (!opciones_de_edicion(opciones)) return std::nullopt;
  // Encrypted documents are refused because the trailer written here has no /Encrypt, and a
  // repaired one because its table no longer comes from the file.
  if (pdf->crypt || pdf->repair_attempted || pdf->local_xref_nesting > 0) return std::nullopt;
  for (int i = 0; i < pdf->num_xref_sections; ++i)
    if (pdf->xref_sections[i].unsaved_sigs) return std::nullopt;
  std::optional<Reescritura> r(std::in_place, pdf);
  if (!r->marcar()) return std::nullopt;
  return r;
}

bool escribir(pdf_document* pdf, Reescritura& r, const Sumidero& sumidero) {
  Escritor w(sumidero);
  // The last block is sent before success is reported. The repair check comes at the end because
  // writing loads objects too, and a repair at that point would make the plans and offsets wrong.
  return r.escribir(w) && w.vaciar() && !pdf->repair_attempted;
}

}  // namespace

// On false the sink may already have received part of the file, so the caller has to discard what
// it took.
bool reescribir(pdf_document* pdf, const pdf_write_options& opciones, const Sumidero& sumidero) {
  auto r = preparar(pdf, opciones);
  return r && escribir(pdf, *r, sumidero);
}

std::optional<std::vector<unsigned char>> reescribir(pdf_document* pdf, const pdf_write_options& opciones) {
  std::vector<unsigned char> bytes;
  const Sumidero en_memoria = [&bytes](std::span<const unsigned char> parte) {
    // Running out of memory while growing the vector becomes a false from the sink, which stops
    // the writing and ends in nullopt.
    return mupdf::sin_excepcion([&] { bytes.insert(bytes.end(), parte.begin(), parte.end()); });
  };
  if (!reescribir(pdf, opciones, en_memoria)) return std::nullopt;
  return bytes;
}

std::expected<Copiado, EngineError> reescribir(pdf_document* pdf, const pdf_write_options& opciones,
                                               const std::filesystem::path& destino) {
  // Planned before the destination is touched, so a document refused here leaves any file at that
  // path alone.
  auto r = preparar(pdf, opciones);
  if (!r) return Copiado::NoReproducido;
  // Whether the file was given up because this writer does not reproduce the save, rather than
  // because writing it failed.
  bool no_reproducido = false;
  auto hecho = escribir_atomico_por_partes(destino, [&](Flujo& flujo) -> std::expected<void, EngineError> {
    std::optional<EngineError> fallo_escritura;
    const Sumidero al_archivo = [&](std::span<const unsigned char> parte) {
      auto escrito = flujo.escribir(parte);
      // The sink can only answer true or false, so the real error is kept aside to be returned
      // once `escribir` has stopped.
      if (!escrito) fallo_escritura.emplace(std::move(escrito.error()));
      return escrito.has_value();
    };
    if (escribir(pdf, *r, al_archivo)) return {};
    if (fallo_escritura) return std::unexpected(std::move(*fallo_escritura));
    no_reproducido = true;
    // This error only makes the atomic write give up. `no_reproducido` is looked at before
    // `hecho`, so the caller sees `NoReproducido` and not an internal error.
    return std::unexpected(EngineError(EngineError::Caso::Internal));
  });
  if (no_reproducido) return Copiado::NoReproducido;
  if (!hecho) return std::unexpected(std::move(hecho.error()));
  return Copiado::Escrito;
}

}  // namespace kiv_pdf_core::doc
