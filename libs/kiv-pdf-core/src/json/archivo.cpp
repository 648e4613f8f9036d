#include "kiv_pdf_core/json/archivo.hpp"

#include <vector>

namespace kiv_pdf_core::json {

namespace {

// Builds the value tree from nlohmann's SAX events, refusing a key that its object already holds
// (the library's own parser would keep the last value silently).
class Constructor {
public:
  bool null() { return poner(nullptr); }
  bool boolean(bool valor) { return poner(valor); }
  bool number_integer(Valor::number_integer_t valor) { return poner(valor); }
  bool number_unsigned(Valor::number_unsigned_t valor) { return poner(valor); }
  bool number_float(Valor::number_float_t valor, const Valor::string_t&) { return poner(valor); }
  bool string(Valor::string_t& valor) { return poner(std::move(valor)); }
  bool binary(Valor::binary_t& valor) { return poner(Valor::binary(std::move(valor))); }

  bool start_object(std::size_t) { return abrir(Valor::object()); }
  bool start_array(std::size_t) { return abrir(Valor::array()); }
  bool end_object() { return cerrar(); }
  bool end_array() { return cerrar(); }

  bool key(Valor::string_t& clave) {
    if (pila_.back()->contains(clave)) {
      fallo_ = campo_duplicado(clave);
      return false;
    }
    clave_ = std::move(clave);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const Valor::exception& e) {
    fallo_ = Fallo{e.what()};
    return false;
  }

  Leido<Valor> resultado(bool completo) {
    if (!completo) return std::unexpected(std::move(fallo_));
    return std::move(raiz_);
  }

private:
  // Places a value where the parse stands: the root, the end of the open array, or under the last
  // key of the open object. Returns where it went.
  Valor* colocar(Valor valor) {
    if (pila_.empty()) {
      raiz_ = std::move(valor);
      return &raiz_;
    }
    Valor& abierto = *pila_.back();
    if (abierto.is_array()) {
      abierto.push_back(std::move(valor));
      return &abierto.back();
    }
    Valor& sitio = abierto[clave_];
    sitio = std::move(valor);
    return &sitio;
  }

  bool poner(Valor valor) {
    colocar(std::move(valor));
    return true;
  }

  bool abrir(Valor vacio) {
    pila_.push_back(colocar(std::move(vacio)));
    return true;
  }

  bool cerrar() {
    pila_.pop_back();
    return true;
  }

  Valor raiz_;
  // The open containers; an array's elements are only appended to while it is the innermost one,
  // so these pointers stay valid.
  std::vector<Valor*> pila_;
  std::string clave_;
  Fallo fallo_{"invalid JSON"};
};

}  // namespace

Leido<Valor> analizar_archivo(std::string_view texto) {
  // nlohmann skips a UTF-8 byte-order mark; the files must not have one.
  if (texto.starts_with("\xEF\xBB\xBF")) return std::unexpected(Fallo{"byte-order mark at the start of the text"});
  Constructor constructor;
  const bool completo = Valor::sax_parse(texto, &constructor, Valor::input_format_t::json, true);
  return constructor.resultado(completo);
}

}  // namespace kiv_pdf_core::json
