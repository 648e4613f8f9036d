#include "shell/cola_principal.hpp"

#include <glib.h>

#include <deque>
#include <mutex>

namespace kiv_pdf::shell {

namespace {

struct Cola {
  std::mutex cerrojo;
  std::deque<std::move_only_function<void()>> trabajos;
  bool programada = false;
};

// Lives for the whole process: workers may hand work back until its very end.
Cola& cola() {
  static Cola* c = new Cola;
  return *c;
}

// A batch at a time, so a flood of progress records cannot starve drawing and input.
constexpr int kPorTanda = 64;

gboolean vaciar(gpointer) {
  Cola& c = cola();
  for (int i = 0; i < kPorTanda; ++i) {
    std::move_only_function<void()> trabajo;
    {
      std::lock_guard lock(c.cerrojo);
      if (c.trabajos.empty()) {
        c.programada = false;
        return G_SOURCE_REMOVE;
      }
      trabajo = std::move(c.trabajos.front());
      c.trabajos.pop_front();
    }
    trabajo();
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void en_principal(std::move_only_function<void()> trabajo) {
  Cola& c = cola();
  std::lock_guard lock(c.cerrojo);
  c.trabajos.push_back(std::move(trabajo));
  if (!c.programada) {
    c.programada = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, vaciar, nullptr, nullptr);
  }
}

}  // namespace kiv_pdf::shell
