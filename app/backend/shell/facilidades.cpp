#include "shell/facilidades.hpp"

#include "main/configuracion.hpp"
#include "shell/abridor.hpp"
#include "shell/cola_principal.hpp"
#include "shell/dialogos.hpp"
#include "shell/politica.hpp"
#include "shell/rutas.hpp"

#include <algorithm>
#include <memory>
#include <optional>

namespace kiv_pdf::shell {

namespace {

using json = nlohmann::json;

// The answers of the asynchronous facilities are settled from GTK callbacks that copy their
// closures, so the one-shot answer is shared.
using RespuestaCompartida = std::shared_ptr<puente::Respuesta>;

// Argument access for the facilities: a wrong type is refused with a text naming the key.
struct Argumentos {
  const json& args;
  const std::string& nombre;
  std::optional<std::string> error;

  const json* miembro(const char* clave) {
    if (!args.is_object()) return nullptr;
    const auto it = args.find(clave);
    return it == args.end() || it->is_null() ? nullptr : &*it;
  }
  void fallo(const char* clave, const char* esperado) {
    if (!error) error = "invalid args `" + std::string(clave) + "` for " + nombre + ": expected " + esperado;
  }
  bool logico(const char* clave) {
    const json* v = miembro(clave);
    if (v == nullptr) return false;
    if (!v->is_boolean()) fallo(clave, "a boolean");
    return v->is_boolean() && v->get<bool>();
  }
  std::optional<std::string> texto(const char* clave) {
    const json* v = miembro(clave);
    if (v == nullptr) return std::nullopt;
    if (!v->is_string()) {
      fallo(clave, "a string");
      return std::nullopt;
    }
    return v->get<std::string>();
  }
  std::string texto_requerido(const char* clave) {
    auto v = texto(clave);
    if (!v && !error) error = "invalid args `" + std::string(clave) + "` for " + nombre + ": missing key " + clave;
    return v.value_or("");
  }
  std::vector<std::string> textos(const json* v, const char* clave) {
    std::vector<std::string> lista;
    if (v == nullptr) return lista;
    if (!v->is_array() || !std::ranges::all_of(*v, [](const json& e) { return e.is_string(); })) {
      fallo(clave, "an array of strings");
      return lista;
    }
    for (const json& e : *v) lista.push_back(e.get<std::string>());
    return lista;
  }
  std::optional<dialogos::Filtro> filtro(const json* v, const char* clave) {
    if (v == nullptr) return std::nullopt;
    if (!v->is_object() || !v->contains("nombre") || !(*v)["nombre"].is_string()) {
      fallo(clave, "a filter {nombre, extensiones}");
      return std::nullopt;
    }
    const auto extensiones = v->find("extensiones");
    return dialogos::Filtro{(*v)["nombre"].get<std::string>(),
                            textos(extensiones == v->end() ? nullptr : &*extensiones, clave)};
  }
};

json lista_json(const std::vector<std::string>& rutas) {
  json lista = json::array();
  for (const std::string& r : rutas) lista.push_back(r);
  return lista;
}

void resolver(puente::Respuesta& respuesta, const json& valor) {
  respuesta.resolver(valor.dump(-1, ' ', false, json::error_handler_t::replace));
}

using Manejador = void (*)(Facilidades&, Argumentos&, RespuestaCompartida);

void dialogo_abrir(Facilidades& f, Argumentos& a, RespuestaCompartida r) {
  dialogos::Abrir opciones;
  opciones.multiple = a.logico("multiple");
  opciones.directorio = a.logico("directorio");
  opciones.carpeta = a.texto("carpeta");
  if (const json* filtros = a.miembro("filtros")) {
    if (!filtros->is_array()) a.fallo("filtros", "an array of filters");
    for (const json& filtro : filtros->is_array() ? *filtros : json::array()) {
      if (auto leido = a.filtro(&filtro, "filtros")) opciones.filtros.push_back(std::move(*leido));
    }
  }
  if (a.error) return r->rechazar(*a.error);
  const bool multiple = opciones.multiple;
  dialogos::abrir(f.ventana, opciones, [r, multiple](std::vector<std::string> rutas) {
    if (rutas.empty()) return resolver(*r, nullptr);
    resolver(*r, multiple ? lista_json(rutas) : json(rutas.front()));
  });
}

void dialogo_guardar(Facilidades& f, Argumentos& a, RespuestaCompartida r) {
  dialogos::Guardar opciones{.ruta = a.texto("ruta"), .filtro = a.filtro(a.miembro("filtro"), "filtro")};
  if (a.error) return r->rechazar(*a.error);
  dialogos::guardar(f.ventana, opciones, [r](std::optional<std::string> ruta) {
    resolver(*r, ruta ? json(*ruta) : json(nullptr));
  });
}

void dialogo_mensaje(Facilidades& f, Argumentos& a, RespuestaCompartida r) {
  const std::string titulo = a.texto_requerido("titulo");
  const std::string mensaje = a.texto_requerido("mensaje");
  const std::string tipo = a.texto("tipo").value_or("info");
  if (tipo != "info" && tipo != "aviso" && tipo != "error") a.fallo("tipo", "\"info\", \"aviso\" or \"error\"");
  if (a.error) return r->rechazar(*a.error);
  const auto clase = tipo == "error" ? dialogos::Tipo::Error : tipo == "aviso" ? dialogos::Tipo::Aviso : dialogos::Tipo::Info;
  dialogos::mensaje(f.ventana, titulo, mensaje, clase, [r] { resolver(*r, nullptr); });
}

void dialogo_confirmar(Facilidades& f, Argumentos& a, RespuestaCompartida r) {
  const std::string titulo = a.texto_requerido("titulo");
  const std::string mensaje = a.texto_requerido("mensaje");
  const std::string aceptar = a.texto("aceptar").value_or("Aceptar");
  const std::string cancelar = a.texto("cancelar").value_or("Cancelar");
  if (a.error) return r->rechazar(*a.error);
  dialogos::confirmar(f.ventana, titulo, mensaje, aceptar, cancelar, [r](bool si) { resolver(*r, si); });
}

void al_abrir(const RespuestaCompartida& r, std::optional<std::string> error) {
  if (error) return r->rechazar(*error);
  resolver(*r, nullptr);
}

void abridor_abrir(Facilidades&, Argumentos& a, RespuestaCompartida r) {
  const std::string url = a.texto_requerido("url");
  if (a.error) return r->rechazar(*a.error);
  if (!abridor_admite(url)) return r->rechazar("shell:abridor.abrir: the address is outside the allowed schemes");
  abrir_direccion(url, [r](std::optional<std::string> error) { al_abrir(r, std::move(error)); });
}

void abridor_mostrar(Facilidades&, Argumentos& a, RespuestaCompartida r) {
  const std::string ruta = a.texto_requerido("ruta");
  if (a.error) return r->rechazar(*a.error);
  mostrar_en_carpeta(ruta, [r](std::optional<std::string> error) { al_abrir(r, std::move(error)); });
}

void proceso_reiniciar(Facilidades& f, Argumentos&, RespuestaCompartida r) {
  resolver(*r, nullptr);
  if (f.reiniciar) en_principal(f.reiniciar);
}

void app_nombre(Facilidades&, Argumentos&, RespuestaCompartida r) {
  resolver(*r, std::string(main::configuracion::kNombre));
}

void app_version(Facilidades&, Argumentos&, RespuestaCompartida r) {
  resolver(*r, std::string(main::configuracion::kVersion));
}

void ventana_destruir(Facilidades& f, Argumentos&, RespuestaCompartida r) {
  resolver(*r, nullptr);
  // Not inside the view's own signal: the window goes once this call has returned.
  GtkWindow* ventana = f.ventana;
  if (ventana != nullptr) en_principal([ventana] { gtk_widget_destroy(GTK_WIDGET(ventana)); });
  f.ventana = nullptr;
}

void rutas_escritorio(Facilidades&, Argumentos&, RespuestaCompartida r) {
  const char* escritorio = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
  if (escritorio == nullptr) return r->rechazar("shell:rutas.escritorio: the desktop folder is unknown");
  resolver(*r, std::string(escritorio));
}

void rutas_unir(Facilidades&, Argumentos& a, RespuestaCompartida r) {
  const json* partes = a.miembro("partes");
  if (partes == nullptr) a.error = "invalid args `partes` for " + a.nombre + ": missing key partes";
  const auto lista = a.textos(partes, "partes");
  if (a.error) return r->rechazar(*a.error);
  resolver(*r, rutas::unir(lista));
}

void responder_ruta(Argumentos& a, const RespuestaCompartida& r,
                    std::expected<std::string, std::string> (*operacion)(const std::string&)) {
  const std::string ruta = a.texto_requerido("ruta");
  if (a.error) return r->rechazar(*a.error);
  auto resultado = operacion(ruta);
  if (!resultado) return r->rechazar(resultado.error());
  resolver(*r, *resultado);
}

void rutas_carpeta(Facilidades&, Argumentos& a, RespuestaCompartida r) { responder_ruta(a, r, rutas::carpeta); }
void rutas_base(Facilidades&, Argumentos& a, RespuestaCompartida r) { responder_ruta(a, r, rutas::base); }

struct Entrada {
  std::string_view nombre;
  Manejador manejador;
};

constexpr Entrada kFacilidades[] = {
    {"shell:dialogo.abrir", dialogo_abrir},
    {"shell:dialogo.guardar", dialogo_guardar},
    {"shell:dialogo.mensaje", dialogo_mensaje},
    {"shell:dialogo.confirmar", dialogo_confirmar},
    {"shell:abridor.abrir", abridor_abrir},
    {"shell:abridor.mostrar", abridor_mostrar},
    {"shell:proceso.reiniciar", proceso_reiniciar},
    {"shell:app.nombre", app_nombre},
    {"shell:app.version", app_version},
    {"shell:ventana.destruir", ventana_destruir},
    {"shell:rutas.escritorio", rutas_escritorio},
    {"shell:rutas.unir", rutas_unir},
    {"shell:rutas.carpeta", rutas_carpeta},
    {"shell:rutas.base", rutas_base},
};

const Entrada* buscar(std::string_view nombre) {
  const auto it = std::ranges::find(kFacilidades, nombre, &Entrada::nombre);
  return it == std::end(kFacilidades) ? nullptr : &*it;
}

}  // namespace

bool facilidad_admitida(std::string_view nombre) { return buscar(nombre) != nullptr; }

void atender_facilidad(Facilidades* facilidades, const std::string& nombre, const json& args,
                       puente::Respuesta respuesta) {
  const Entrada* entrada = buscar(nombre);
  if (entrada == nullptr || facilidades == nullptr) {
    respuesta.rechazar(nombre + " not allowed");
    return;
  }
  Argumentos argumentos{args, nombre, std::nullopt};
  entrada->manejador(*facilidades, argumentos, std::make_shared<puente::Respuesta>(std::move(respuesta)));
}

}  // namespace kiv_pdf::shell
