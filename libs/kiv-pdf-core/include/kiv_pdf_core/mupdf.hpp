#pragma once
// The one place that talks to MuPDF.
//
// Contexts. `contexto()` is the calling thread's MuPDF context: a clone of the process's single
// base context (locking callbacks, a 256 MiB store, every document handler), made on first use
// and dropped when the thread ends. MuPDF never prints: warnings and errors go to callbacks, and
// the thread's last warning stays readable through `ultimo_aviso()`.
//
// Owners. Each owner holds one MuPDF reference and drops it when it ends, so MuPDF's own naming
// tells who owns what: a call that gives a reference (new, open, load, create, keep) is adopted
// into an owner; a call that lends one (lookup, pdf_dict_get, pdf_trailer) is used raw, or kept
// with `mantener<Owner>(p)` when it must outlive its lender.
//
// Calls. MuPDF reports failures with setjmp/longjmp (fz_try/fz_catch). A longjmp past a C++
// destructor is undefined behaviour, so C++ code never opens an fz_try itself: every MuPDF call
// that can throw goes through `llamar`, which takes the MuPDF function and its arguments (not a
// lambda), runs the call inside fz_try with nothing but trivially copyable values in between, and
// turns a failure into a `Fallo` after fz_catch:
//
//   fz_document* doc = &pdf->super;                                    // pdf: a DocumentoPdf
//   auto pagina = mupdf::llamar<mupdf::Pagina>(fz_load_page, doc, 0);  // adopts the page
//   auto total = mupdf::llamar(fz_count_pages, doc);                 // std::expected<int, Fallo>
//   if (auto hecho = mupdf::llamar(fz_close_output, salida.get()); !hecho) ...
//
// Several MuPDF calls in a row are several `llamar`s, with owners between them. Pure accessors
// that cannot throw (fz_pixmap_width, pdf_to_int, pdf_dict_get, pdf_is_name...) may be called
// directly with `contexto()`. A helper of this layer may also go through `llamar` when it has the
// same C shape (fz_context* first): its body may hold only trivially destructible locals, like
// MuPDF's own code.
//
// Callbacks. MuPDF calls back into C++ (outputs, devices, processors) from C frames, and no C++
// exception may cross them: a callback does its C++ work inside `sin_excepcion` and, when that
// reports a failure, calls fz_throw from its own plain C scope.

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kiv_pdf_core::mupdf {

// A failure reported by MuPDF: its error code and message.
struct Fallo {
  int codigo = 0;
  std::string mensaje;
};

// ---------------------------------------------------------------------------------------------
// Contexts

// The calling thread's context; never null (a process that cannot make one stops with a message).
fz_context* contexto() noexcept;

// The last warning MuPDF gave on this thread, empty when it gave none.
const std::string& ultimo_aviso() noexcept;

// ---------------------------------------------------------------------------------------------
// Owners

// Drops a reference through the dropping thread's context (MuPDF objects are not tied to the
// context that made them). `Keep` is MuPDF's matching keep function, for `mantener`.
template <auto Drop, auto Keep = nullptr>
struct Soltar {
  static constexpr auto keep = Keep;
  template <class T>
  void operator()(T* p) const noexcept {
    Drop(contexto(), p);
  }
};

template <class T, auto Drop, auto Keep = nullptr>
using Propio = std::unique_ptr<T, Soltar<Drop, Keep>>;

using DocumentoFz = Propio<fz_document, fz_drop_document, fz_keep_document>;
// A PDF document; `&doc->super` is the same document for the generic fz_ functions.
using DocumentoPdf = Propio<pdf_document, pdf_drop_document, pdf_keep_document>;
using Pagina = Propio<fz_page, fz_drop_page, fz_keep_page>;
using Pixmap = Propio<fz_pixmap, fz_drop_pixmap, fz_keep_pixmap>;
using Buffer = Propio<fz_buffer, fz_drop_buffer, fz_keep_buffer>;
// Close it with fz_close_output (through `llamar`) before reading what it wrote.
using Salida = Propio<fz_output, fz_drop_output>;
using Flujo = Propio<fz_stream, fz_drop_stream, fz_keep_stream>;
using Objeto = Propio<pdf_obj, pdf_drop_obj, pdf_keep_obj>;
using Indice = Propio<fz_outline, fz_drop_outline, fz_keep_outline>;
// Close it with fz_close_device (through `llamar`) once the drawing is done.
using Dispositivo = Propio<fz_device, fz_drop_device, fz_keep_device>;
using Imagen = Propio<fz_image, fz_drop_image, fz_keep_image>;
using Fuente = Propio<fz_font, fz_drop_font, fz_keep_font>;
// A text MuPDF allocated for the caller (a link's URI, for one).
using TextoFz = Propio<char, fz_free>;
using TextoEstructurado = Propio<fz_stext_page, fz_drop_stext_page>;
// A PDF font as MuPDF loads it for drawing: its program, encoding and code-to-glyph table.
using FuentePdf = Propio<pdf_font_desc, pdf_drop_font, pdf_keep_font>;

struct SoltarContexto {
  void operator()(fz_context* ctx) const noexcept { fz_drop_context(ctx); }
};
using Contexto = std::unique_ptr<fz_context, SoltarContexto>;

// A new owner with its own reference to a borrowed object (MuPDF's keep never throws).
template <class Dueno>
  requires(!std::is_null_pointer_v<std::remove_cv_t<decltype(Dueno::deleter_type::keep)>>)
Dueno mantener(typename Dueno::pointer prestado)
noexcept { return Dueno(Dueno::deleter_type::keep(contexto(), prestado)); }

// ---------------------------------------------------------------------------------------------
// Calls

// The failure MuPDF has just caught on `ctx`; only for use right after fz_catch.
Fallo fallo_capturado(fz_context* ctx);

template <class Dueno, class R>
using Resultado = std::conditional_t<std::is_void_v<Dueno>, R, Dueno>;

// Runs `funcion(contexto(), args...)` inside fz_try. Returns its result, adopted into `Dueno` when
// one is named (only for calls that hand over a reference), or MuPDF's failure.
//
// Only a function pointer is accepted, so no lambda (whose body could hold a std::string or an
// owner) ever runs between the setjmp and the call; arguments and result must be trivially
// copyable, so nothing with a destructor sits in the frame a longjmp returns to.
template <class Dueno = void, class R, class... A>
  requires((std::is_void_v<R> || std::is_trivially_copyable_v<R>)&&(std::is_trivially_copyable_v<A>&&...) &&
           (std::is_void_v<Dueno> || std::is_constructible_v<Dueno, R>))
std::expected<Resultado<Dueno, R>, Fallo> llamar(R (*funcion)(fz_context*, A...), std::type_identity_t<A>... args) {
  fz_context* ctx = contexto();
  if constexpr (std::is_void_v<R>) {
    fz_try(ctx) { funcion(ctx, args...); }
    fz_catch(ctx) { return std::unexpected(fallo_capturado(ctx)); }
    return {};
  } else {
    R valor{};
    fz_var(valor);
    fz_try(ctx) { valor = funcion(ctx, args...); }
    fz_catch(ctx) { return std::unexpected(fallo_capturado(ctx)); }
    if constexpr (std::is_void_v<Dueno>) return valor;
    else return Dueno(valor);
  }
}

// Runs C++ work inside a MuPDF callback and tells whether it ended without an exception; the
// callback then throws a MuPDF error from its own C scope:
//   if (!sin_excepcion([&] { ... })) fz_throw(ctx, FZ_ERROR_GENERIC, "...");
template <class F>
[[nodiscard]] bool sin_excepcion(F&& trabajo) noexcept {
  try {
    static_cast<F&&>(trabajo)();
    return true;
  } catch (...) {
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Documents in memory

// Opens PDF bytes as a PDF document, without detecting other formats; MuPDF takes its own copy
// of the bytes. A damaged file that MuPDF repairs opens (its warnings are not printed).
std::expected<DocumentoPdf, Fallo> abrir_pdf(std::span<const unsigned char> bytes);
// The same, with MuPDF reading `bytes` where they are: they must outlive the document.
std::expected<DocumentoPdf, Fallo> abrir_pdf_sin_copia(std::span<const unsigned char> bytes);

// An output over `bytes` that can also seek, tell, truncate and be read back (as a copy of what
// has been written so far), which incremental saving and signing need. Positions are offsets in
// `bytes`, which must outlive the output; start with an empty vector.
std::expected<Salida, Fallo> salida_en_memoria(std::vector<unsigned char>& bytes);
// The same output with `base` already in place as its first bytes: only what lies after them is
// written into `cola`, and a write or truncation that would change the base fails. An
// incremental save of a document opened from `base` then writes just its update there. `base`
// and `cola` must outlive the output; start `cola` empty.
std::expected<Salida, Fallo> salida_tras_base(std::span<const unsigned char> base, std::vector<unsigned char>& cola);

// The document saved with `opciones` (copied whole; the caller clamps do_garbage to 0..4). With
// do_incremental the result is the bytes the document was loaded from followed by the update,
// exactly those bytes when nothing changed. `cifrado`: a key lent for this save only (another
// document's, which keeps owning it), that a save keeping the encryption encrypts with.
std::expected<std::vector<unsigned char>, Fallo> escribir_pdf(pdf_document* doc, const pdf_write_options& opciones,
                                                              pdf_crypt* cifrado = nullptr);
// The incremental update of a document opened from `base` (with do_incremental set in
// `opciones`): the bytes that follow `base` in the saved file, empty when nothing changed. The
// base itself is only compared, never copied.
std::expected<std::vector<unsigned char>, Fallo> escribir_actualizacion(pdf_document* doc,
                                                                        std::span<const unsigned char> base,
                                                                        const pdf_write_options& opciones);

// ---------------------------------------------------------------------------------------------
// Stopping long work

// A MuPDF cookie lent to the drawing or the text extraction of one page, through which another
// thread stops that work: at once (`cortar`), or once the page's budget of time has passed (the
// watching thread compares `limite` with its clock and cuts). MuPDF polls the cookie's `abort`
// without locking, as its cookie protocol intends; this side writes and reads it atomically.
class Corte {
public:
  using Reloj = std::chrono::steady_clock;

  // The budget starts now, once for the whole request.
  explicit Corte(Reloj::duration presupuesto) : presupuesto_(presupuesto) { empezar(); }
  Corte(const Corte&) = delete;
  Corte& operator=(const Corte&) = delete;

  fz_cookie* cookie() noexcept { return &cookie_; }
  // From the working thread of a request that reads page after page (a search, a conversion),
  // before each page: that page's budget starts now. One page's work never restarts it.
  void empezar() noexcept;
  Reloj::time_point limite() const noexcept;
  // From the working thread: time it spent waiting for what others hold does not count.
  void aplazar(Reloj::duration espera) noexcept;
  // From any thread; MuPDF stops soon after, and it cannot be undone.
  void cortar() noexcept;
  bool cortado() const noexcept;

private:
  fz_cookie cookie_{};
  Reloj::duration presupuesto_;
  std::atomic<Reloj::rep> limite_{0};
};

// While it lives, every MuPDF call of the calling thread obeys `corte` (none when null), not only
// those lent its cookie: once it is cut, each allocation MuPDF asks for on this thread fails. So
// work in which MuPDF never looks at the cookie (a Type 3 glyph's procedure and the forms it
// draws, loading a page, repairing a damaged file, the editing readers) ends at its next
// allocation with a failure. Nested guards restore the outer one.
class BajoCorte {
public:
  explicit BajoCorte(const Corte* corte) noexcept;
  BajoCorte(const BajoCorte&) = delete;
  BajoCorte& operator=(const BajoCorte&) = delete;
  ~BajoCorte();

private:
  const Corte* anterior_;
};

// Whether the calling thread's work has been cut (the Corte of the BajoCorte it runs under): our
// own loops over a page's characters look at it, as MuPDF's allocations do.
bool hilo_cortado() noexcept;

// Memory for the pictures of page work, one budget for every document and thread: a drawing
// reserves what its picture takes before MuPDF draws it and keeps it until the picture is gone.
// Work that does not fit waits for others to give theirs back; a larger one than the whole
// budget waits for all of it.
inline constexpr std::size_t kMemoriaPaginas = std::size_t{1} << 30;

class ReservaMemoria {
public:
  ReservaMemoria() = default;
  ReservaMemoria(ReservaMemoria&& otra) noexcept : bytes_(std::exchange(otra.bytes_, 0)) {}
  ReservaMemoria& operator=(ReservaMemoria&& otra) noexcept;
  ~ReservaMemoria();

private:
  friend std::expected<ReservaMemoria, Fallo> reservar_memoria(std::size_t bytes, Corte* corte);
  explicit ReservaMemoria(std::size_t bytes) noexcept : bytes_(bytes) {}
  std::size_t bytes_ = 0;
};

// `bytes` of kMemoriaPaginas, waiting while they are held elsewhere; the wait does not count
// against `corte`'s budget, and a cut ends it with a failure of code FZ_ERROR_ABORT.
std::expected<ReservaMemoria, Fallo> reservar_memoria(std::size_t bytes, Corte* corte);

// The whole page (contents, annotations and widgets) drawn at `escala` pixels per point into an
// RGB pixmap without alpha. With a cut that stops it, the failure has the code FZ_ERROR_ABORT.
std::expected<Pixmap, Fallo> dibujar_pagina(fz_page* pagina, float escala, Corte* corte = nullptr);

// A picture drawn as MuPDF draws a picture file's page: stretched over `ancho` x `alto` points on
// white, at `escala` pixels per point, into an RGB pixmap without alpha.
std::expected<Pixmap, Fallo> dibujar_imagen(fz_image* imagen, float ancho, float alto, float escala);

// MuPDF's structured text of the whole page (as fz_new_stext_page_from_page makes it) with a cut
// that can stop the extraction; a stopped one fails with FZ_ERROR_ABORT.
std::expected<TextoEstructurado, Fallo> texto_estructurado(fz_page* pagina, const fz_stext_options& opciones,
                                                           Corte* corte = nullptr);

// MuPDF's page search (`fz_search_page`: the page's contents, words hyphenated at line ends
// joined, case and runs of white space ignored) with a cut that can stop its text extraction: at
// most `maximo` hits into `quads`. A stopped search fails with FZ_ERROR_ABORT. Unlike
// fz_search_page in MuPDF 1.21, it keeps no reference to the fonts of joined hyphens.
std::expected<int, Fallo> buscar_en_pagina(fz_page* pagina, const char* aguja, fz_quad* quads, int maximo,
                                           Corte* corte = nullptr);

// MuPDF's outline of the document as fz_load_outline builds it from the outline iterator: each
// item's title, link and open state, and the page its link resolves to (none, {-1, -1}, for an
// external link or none at all). Unlike fz_load_outline in MuPDF 1.21, a failure part-way (an
// item whose link MuPDF cannot write) drops what was built, and the levels are walked without
// recursion.
std::expected<Indice, Fallo> cargar_indice(fz_document* doc);

// Appends the PNG encoding of the pixmap (its own colour space and alpha) to `destino`.
std::expected<void, Fallo> escribir_png(fz_pixmap* pixmap, std::vector<unsigned char>& destino);

// ---------------------------------------------------------------------------------------------
// Objects from text, and content streams

// The one PDF object written in `texto` ("<< /Type /Font ... >>", "[1 2 3]", "4 0 R"), parsed by
// MuPDF's object parser for `doc`; a direct object owned by the caller.
std::expected<Objeto, Fallo> objeto_de_texto(pdf_document* doc, std::string_view texto);

// `v` made again as a value of `doc` from objects of its own (MuPDF 1.21 counts an object's
// holders in 16 bits, so nothing is shared but MuPDF's constant names), in one call: a reference
// to number n becomes one to `numeros[n]` in `doc` (0 when n is outside `numeros`). A value nested
// deeper than `kHondoCopia` fails with FZ_ERROR_SYNTAX.
inline constexpr int kHondoCopia = 256;
std::expected<Objeto, Fallo> copiar_renumerado(pdf_document* doc, pdf_obj* v, std::span<const int> numeros);

// Object `num` of `fuente` copied as `copiar_renumerado` copies a value into object `nuevo` of
// `destino` (made beforehand), in one call; a stream keeps its bytes as stored. Its numbers,
// names and strings are `fuente`'s own, held, not made again: each such value gains one holder
// per copy alive, so it suits copying each object once into a few documents at a time.
std::expected<void, Fallo> copiar_objeto_renumerado(pdf_document* fuente, int num, pdf_document* destino, int nuevo,
                                                    std::span<const int> numeros);

// How deep a content's q/Q nesting goes, counted over its streams in drawing order: `neta` is
// the depth after the last operator, `minima` the lowest depth reached (never above 0).
// 64-bit: a hostile stream of a few gigabytes of Q's must not wrap the count.
struct ProfundidadQ {
  std::int64_t neta = 0;
  std::int64_t minima = 0;
};

// Where an inline image's data ends. Fed the bytes from the white-space byte that follows "ID"
// on, one at a time, and -1 at the end of the content, `mirar` answers true on the byte just after
// the "EI" that closes the data: an "EI" after a white-space byte and before white space, a
// delimiter or the end. An "EI" inside the samples that is not set off so is data.
class FinImagenEnLinea {
public:
  bool mirar(int c);

private:
  int antes_ = -1, e_ = -1, i_ = -1;  // the three bytes before `c`
};

// Adds the q and Q operators of one content stream to `profundidad`, as MuPDF's lexer reads them
// (strings, comments and inline-image data hold none).
std::expected<void, Fallo> contar_q(pdf_obj* flujo, ProfundidadQ& profundidad);

}  // namespace kiv_pdf_core::mupdf
