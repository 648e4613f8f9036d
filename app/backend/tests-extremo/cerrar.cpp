// Asks the window "Kiv PDF" of one process to close the way a window manager's close button does:
// the WM_DELETE_WINDOW message of WM_PROTOCOLS, which GDK turns into delete-event. The end-to-end
// tests run under Xvfb with no window manager, so nothing else would send it.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kTitulo = "Kiv PDF";

struct LiberarX {
  void operator()(void* p) const {
    if (p != nullptr) XFree(p);
  }
};

struct CerrarPantalla {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

// A window may go between listing and asking (other programs share the display): its questions fail
// and it is passed over, where Xlib's own handler would end this program.
int ignorar(Display*, XErrorEvent*) { return 0; }

std::optional<unsigned long> pid_de(std::string_view texto) {
  unsigned long pid = 0;
  const auto [fin, error] = std::from_chars(texto.data(), texto.data() + texto.size(), pid);
  if (error != std::errc{} || fin != texto.data() + texto.size() || pid == 0) return std::nullopt;
  return pid;
}

struct Propiedad {
  std::unique_ptr<unsigned char, LiberarX> datos;
  unsigned long cuantos = 0;
};

// The window's property `nombre` when it is of `tipo` and `formato`, at most `largo` 32-bit units.
std::optional<Propiedad> propiedad(Display* d, Window w, Atom nombre, Atom tipo, int formato, long largo) {
  Atom tipo_real = None;
  int formato_real = 0;
  unsigned long cuantos = 0, resto = 0;
  unsigned char* datos = nullptr;
  const int r =
      XGetWindowProperty(d, w, nombre, 0, largo, False, tipo, &tipo_real, &formato_real, &cuantos, &resto, &datos);
  Propiedad leida{std::unique_ptr<unsigned char, LiberarX>(datos), cuantos};
  if (r != Success || tipo_real != tipo || formato_real != formato || datos == nullptr) return std::nullopt;
  return leida;
}

// The window's CARDINAL property `nombre`, when it holds exactly one.
std::optional<unsigned long> cardinal(Display* d, Window w, Atom nombre) {
  const auto leida = propiedad(d, w, nombre, XA_CARDINAL, 32, 1);
  if (!leida || leida->cuantos != 1) return std::nullopt;
  // Format 32 comes as an array of long, whatever the width of long.
  return *reinterpret_cast<const unsigned long*>(leida->datos.get());
}

// _NET_WM_NAME (UTF-8), else WM_NAME.
std::string titulo(Display* d, Window w) {
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  if (auto leida = propiedad(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, 1024)) {
    return {reinterpret_cast<const char*>(leida->datos.get()), leida->cuantos};
  }
  char* viejo = nullptr;
  if (XFetchName(d, w, &viejo) == 0 || viejo == nullptr) return {};
  const std::unique_ptr<char, LiberarX> guarda_viejo(viejo);
  return viejo;
}

bool admite_cierre(Display* d, Window w, Atom borrar) {
  Atom* protocolos = nullptr;
  int cuantos = 0;
  if (XGetWMProtocols(d, w, &protocolos, &cuantos) == 0) return false;
  const std::unique_ptr<Atom, LiberarX> guarda(protocolos);
  for (int i = 0; i < cuantos; ++i) {
    if (protocolos[i] == borrar) return true;
  }
  return false;
}

// Every window under `w` that is shown, belongs to `pid`, bears the title and takes the message.
void buscar(Display* d, Window w, unsigned long pid, Atom borrar, std::vector<Window>& halladas) {
  Window raiz = None, padre = None;
  Window* hijos = nullptr;
  unsigned int cuantos = 0;
  if (XQueryTree(d, w, &raiz, &padre, &hijos, &cuantos) == 0) return;
  const std::unique_ptr<Window, LiberarX> guarda(hijos);
  const Atom atomo_pid = XInternAtom(d, "_NET_WM_PID", False);
  for (unsigned int i = 0; i < cuantos; ++i) {
    const Window hijo = hijos[i];
    XWindowAttributes atributos;
    const bool visible = XGetWindowAttributes(d, hijo, &atributos) != 0 && atributos.map_state == IsViewable;
    if (visible && cardinal(d, hijo, atomo_pid) == pid && titulo(d, hijo) == kTitulo &&
        admite_cierre(d, hijo, borrar)) {
      halladas.push_back(hijo);
    }
    buscar(d, hijo, pid, borrar, halladas);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<unsigned long> pid = argc == 2 ? pid_de(argv[1]) : std::nullopt;
  if (!pid) {
    std::fprintf(stderr, "usage: %s <pid>\n", argv[0]);
    return 2;
  }
  const std::unique_ptr<Display, CerrarPantalla> pantalla(XOpenDisplay(nullptr));
  if (!pantalla) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  Display* d = pantalla.get();
  XSetErrorHandler(ignorar);
  const Atom protocolos = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom borrar = XInternAtom(d, "WM_DELETE_WINDOW", False);
  std::vector<Window> halladas;
  buscar(d, DefaultRootWindow(d), *pid, borrar, halladas);
  if (halladas.empty()) {
    std::fprintf(stderr, "no window \"%.*s\" of process %lu\n", static_cast<int>(kTitulo.size()), kTitulo.data(), *pid);
    return 1;
  }
  for (const Window w : halladas) {
    XEvent evento{};
    evento.xclient.type = ClientMessage;
    evento.xclient.window = w;
    evento.xclient.message_type = protocolos;
    evento.xclient.format = 32;
    evento.xclient.data.l[0] = static_cast<long>(borrar);
    evento.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &evento);
  }
  XSync(d, False);
  return 0;
}
