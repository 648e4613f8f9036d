#!/usr/bin/python3
"""scripts/capas.py on small trees made here: a sound one passes, and each kind of break fails
with the lines that make it (run by ctest as `capas_cpp_prueba`)."""

import os
import subprocess
import sys
import tempfile

CAPAS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "capas.py")

# A sound tree: core modules a below b, a face, the signing library and the back end on the core,
# the shell's view above its queue.
SANO = {
    "libs/kiv-pdf-core/include/kiv_pdf_core/error.hpp": [],
    "libs/kiv-pdf-core/include/kiv_pdf_core/b.hpp": ['"kiv_pdf_core/b/b.hpp"'],
    "libs/kiv-pdf-core/include/kiv_pdf_core/b/b.hpp": ['"a/a.hpp"', '"kiv_pdf_core/error.hpp"'],
    "libs/kiv-pdf-core/src/a/a.hpp": ['"kiv_pdf_core/error.hpp"', "<vector>"],
    "libs/kiv-pdf-core/src/b/b.cpp": ['"kiv_pdf_core/b.hpp"'],
    "libs/kiv-pdf-firma/include/kiv_pdf_firma/firma.hpp": ['"kiv_pdf_core/b.hpp"'],
    "app/backend/src/estado/estado.hpp": ['"kiv_pdf_firma/firma.hpp"'],
    "app/backend/src/comandos/tabla.cpp": ['"estado/estado.hpp"'],
    "app/backend/shell/cola.hpp": ['"estado/estado.hpp"'],
    "app/backend/shell/vista.cpp": ['"shell/cola.hpp"'],
    "app/backend/main/main.cpp": ['"shell/cola.hpp"', '"comandos/tabla.cpp"'],
}

# Each break: the files it adds or changes, and a text the report must hold.
ROTURAS = [
    ("two core modules through a face", {"libs/kiv-pdf-core/src/a/a.hpp": ['"kiv_pdf_core/b.hpp"']},
     "core: a loop among the modules a, b"),
    ("the core on the signing library", {"libs/kiv-pdf-core/src/a/a.cpp": ['"kiv_pdf_firma/firma.hpp"']},
     "core includes signing, a layer above it"),
    ("the back end on the shell", {"app/backend/src/estado/estado.cpp": ['"shell/cola.hpp"']},
     "back end includes shell, a layer above it"),
    ("the state on the command table", {"app/backend/src/estado/tabla.hpp": ['"comandos/tabla.cpp"']},
     "back end: a loop among the modules comandos, estado"),
    ("two shell files", {"app/backend/shell/cola.cpp": ['"shell/vista.hpp"'], "app/backend/shell/vista.hpp": []},
     "shell: a loop among the modules cola, vista"),
    ("a core test on the back end", {"libs/kiv-pdf-core/tests/a_test.cpp": ['"estado/estado.hpp"']},
     "core tests includes back end, a layer above it"),
]


def escribir(raiz, archivos):
    for ruta, incluidos in archivos.items():
        completa = os.path.join(raiz, ruta)
        os.makedirs(os.path.dirname(completa), exist_ok=True)
        with open(completa, "w", encoding="utf-8") as f:
            f.write("#pragma once\n" + "".join(f"#include {i}\n" for i in incluidos))


def correr(archivos):
    with tempfile.TemporaryDirectory() as raiz:
        escribir(raiz, archivos)
        r = subprocess.run([sys.executable, CAPAS, raiz], capture_output=True, text=True)
        return r.returncode, r.stdout


def main():
    fallos = []
    codigo, salida = correr(SANO)
    if codigo != 0 or "0 violations" not in salida:
        fallos.append(f"the sound tree fails:\n{salida}")
    for nombre, cambio, esperado in ROTURAS:
        codigo, salida = correr({**SANO, **cambio})
        if codigo == 0 or esperado not in salida:
            fallos.append(f"{nombre}: exit {codigo}, expected «{esperado}» in:\n{salida}")
    for f in fallos:
        print(f)
    print(f"{len(ROTURAS) + 1 - len(fallos)} of {len(ROTURAS) + 1} trees judged as they should be")
    return 1 if fallos else 0


if __name__ == "__main__":
    sys.exit(main())
