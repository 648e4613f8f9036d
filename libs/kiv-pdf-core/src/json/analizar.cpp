#include "kiv_pdf_core/json/analizar.hpp"

#include <string>
#include <vector>

namespace kiv_pdf_core::json {

namespace {

// Builds the value tree from nlohmann's SAX events (its parser keeps its own stack, so the text
// never reaches ours), refusing too deep a nesting and, when asked, a key its object already holds.
class Constructor {
public:
  explicit Constructor(Duplicados duplicados) : duplicados_(duplicados) {}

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
    if (duplicados_ == Duplicados::Rechazar && pila_.back()->contains(clave)) {
      fallo_ = campo_duplicado(clave);
      return false;
    }
    clave_ = std::move(clave);
    return true;
  }

  // nlohmann's own message quotes the text around the fault, which may hold a password.
  bool parse_error(std::size_t posicion, const std::string&, const Valor::exception&) {
    fallo_ = Fallo{"invalid JSON at byte " + std::to_string(posicion)};
    return false;
  }

  std::expected<Valor, Fallo> resultado(bool completo) {
    if (!completo) return std::unexpected(std::move(fallo_));
    return std::move(raiz_);
  }

private:
  // Places a value where the parse stands: the root, the end of the open array, or under the last
  // key of the open object (replacing an earlier value of that key). Returns where it went.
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
    if (pila_.size() >= kProfundidadMaxima) {
      fallo_ =
          Fallo{"recursion limit exceeded: JSON nested deeper than " + std::to_string(kProfundidadMaxima) + " levels"};
      return false;
    }
    pila_.push_back(colocar(std::move(vacio)));
    return true;
  }

  bool cerrar() {
    pila_.pop_back();
    return true;
  }

  Duplicados duplicados_;
  Valor raiz_;
  // The open containers; an array's elements are only appended to while it is the innermost one,
  // so these pointers stay valid.
  std::vector<Valor*> pila_;
  std::string clave_;
  Fallo fallo_{"invalid JSON"};
};

}  // namespace

std::expected<Valor, Fallo> analizar(std::string_view texto, Duplicados duplicados) {
  Constructor constructor(duplicados);
  const bool completo = Valor::sax_parse(texto, &constructor, Valor::input_format_t::json, true);
  return constructor.resultado(completo);
}

}  // namespace kiv_pdf_core::json
