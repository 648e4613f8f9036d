// Saves what the display shows as a PNG: the end-to-end tests' screenshots of the real window.

#include <gdk/gdk.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <file.png>\n", argv[0]);
    return 2;
  }
  if (!gdk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  GdkWindow* raiz = gdk_get_default_root_window();
  GdkPixbuf* imagen = gdk_pixbuf_get_from_window(raiz, 0, 0, gdk_window_get_width(raiz), gdk_window_get_height(raiz));
  if (imagen == nullptr) return 1;
  GError* error = nullptr;
  const bool hecho = gdk_pixbuf_save(imagen, argv[1], "png", &error, nullptr);
  if (!hecho) {
    std::fprintf(stderr, "%s\n", error->message);
    g_error_free(error);
  }
  g_object_unref(imagen);
  return hecho ? 0 : 1;
}
