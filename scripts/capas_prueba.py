#!/usr/bin/python3
"""scripts/capas.py on small trees made here: a sound one passes, and each kind of break fails
with the lines that make it (run by ctest as `capas_cpp_prueba`)."""

import os
import subprocess
import sys
import tempfile

CAPAS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "capas.py")

# A sound tree: core modules a below b below c, a face, the signing library and the back end on the
# core, the back end's table above its bodies, a module of the same name in the core and the back end,
# the shell's view above its queue, and the order they stand in.
ORDEN = """
# the order the check reads
[core]
ground: mupdf
a
b
c
firma_digital
[signing]
ground:
[back end]
actualizar estado
comandos firma_digital
comandos/tabla
[shell]
cola
vista
[entry]
main
"""
SANO = {
    "docs/arquitectura.md": "# The map\n\n```capas" + ORDEN + "```\n",
    "libs/kiv-pdf-core/include/kiv_pdf_core/error.hpp": [],
    "libs/kiv-pdf-core/include/kiv_pdf_core/b.hpp": ['"kiv_pdf_core/b/b.hpp"'],
    "libs/kiv-pdf-core/include/kiv_pdf_core/b/b.hpp": ['"a/a.hpp"', '"kiv_pdf_core/error.hpp"'],
    "libs/kiv-pdf-core/src/a/a.hpp": ['"kiv_pdf_core/error.hpp"', "<vector>"],
    "libs/kiv-pdf-core/src/b/b.cpp": ['"kiv_pdf_core/b.hpp"'],
    "libs/kiv-pdf-core/src/c/c.hpp": ['"kiv_pdf_core/b.hpp"'],
    "libs/kiv-pdf-core/src/firma_digital/firmar.hpp": [],
    "libs/kiv-pdf-core/src/mupdf/capa.hpp": ['"kiv_pdf_core/error.hpp"'],
    "libs/kiv-pdf-firma/include/kiv_pdf_firma/firma.hpp": ['"kiv_pdf_core/b.hpp"'],
    "libs/kiv-pdf-firma/firmante/main.cpp": ['"kiv_pdf_firma/firma.hpp"'],
    "app/backend/src/estado/estado.hpp": ['"kiv_pdf_firma/firma.hpp"'],
    "app/backend/src/actualizar/minisign.cpp": ['"kiv_pdf_core/error.hpp"'],
    "app/backend/src/firma_digital/firmar.hpp": ['"estado/estado.hpp"'],
    "app/backend/src/comandos/estampas.cpp": ['"estado/estado.hpp"'],
    "app/backend/src/comandos/tabla.cpp": ['"comandos/tabla.hpp"', '"comandos/estampas.hpp"', '"firma_digital/firmar.hpp"'],
    "app/backend/src/comandos/tabla.hpp": ['"estado/estado.hpp"'],
    "app/backend/src/comandos/estampas.hpp": [],
    "app/backend/shell/cola.hpp": ['"estado/estado.hpp"'],
    "app/backend/shell/vista.cpp": ['"shell/cola.hpp"'],
    "app/backend/main/main.cpp": ['"shell/cola.hpp"', '"comandos/tabla.hpp"'],
    "app/backend/tests-extremo/muestras.cpp": ['"kiv_pdf_core/b.hpp"'],
}

# Each break: the files it adds or changes, and a text the report must hold.
ROTURAS = [
    ("two core modules through a face", {"libs/kiv-pdf-core/src/a/a.hpp": ['"kiv_pdf_core/b.hpp"']},
     "core: a loop among the modules a, b"),
    ("a lower core module on a higher one, closing no loop", {"libs/kiv-pdf-core/src/a/a.cpp": ['"c/c.hpp"']},
     "core: a includes c, which stands above it"),
    ("two modules of one level", {"app/backend/src/actualizar/paquete.cpp": ['"estado/estado.hpp"']},
     "back end: actualizar includes estado, which stands beside it"),
    ("a command body on the table", {"app/backend/src/comandos/estampas.cpp": ['"comandos/tabla.hpp"']},
     "back end: comandos includes comandos/tabla, which stands above it"),
    ("a low back end module on the table", {"app/backend/src/actualizar/minisign.cpp": ['"comandos/tabla.hpp"']},
     "back end: actualizar includes comandos/tabla, which stands above it"),
    ("the core on the signing library", {"libs/kiv-pdf-core/src/a/a.cpp": ['"../../../kiv-pdf-firma/include/kiv_pdf_firma/firma.hpp"']},
     "core includes signing, a layer above it"),
    ("the back end on the shell", {"app/backend/src/estado/estado.cpp": ['"../../shell/cola.hpp"']},
     "back end includes shell, a layer above it"),
    ("the state on the command table", {"app/backend/src/estado/tabla.hpp": ['"comandos/tabla.hpp"']},
     "back end: a loop among the modules comandos, comandos/tabla, estado"),
    ("a loop through a name the core shares", {"app/backend/src/firma_digital/firmar.hpp": ['"comandos/tabla.hpp"']},
     "back end: a loop among the modules comandos/tabla, firma_digital"),
    ("two shell files", {"app/backend/shell/cola.cpp": ['"shell/vista.hpp"'], "app/backend/shell/vista.hpp": []},
     "shell: a loop among the modules cola, vista"),
    ("a core test on the back end", {"libs/kiv-pdf-core/tests/a_test.cpp": ['"../../../app/backend/src/estado/estado.hpp"']},
     "core tests includes back end, a layer above it"),
    ("the signing program on the back end",
     {"libs/kiv-pdf-firma/firmante/main.cpp": ['"../../../app/backend/src/estado/estado.hpp"']},
     "the signing program includes back end, a layer above it"),
    ("an end-to-end helper on the shell", {"app/backend/tests-extremo/cerrar.cpp": ['"../shell/cola.hpp"']},
     "end-to-end helpers includes shell, a layer above it"),
    ("a folder of sources no layer states", {"app/backend/otra/x.cpp": ['"estado/estado.hpp"']},
     "app/backend/otra: C++ sources in a folder that no layer states"),
    ("a module the order does not name", {"libs/kiv-pdf-core/src/d/d.cpp": ['"kiv_pdf_core/b.hpp"']},
     "core: the module d has no level in the order"),
    ("an order naming a module that is gone",
     {"docs/arquitectura.md": "```capas" + ORDEN.replace("firma_digital\n[signing]", "firma_digital\nperdido\n[signing]") + "```\n"},
     "core: the order of docs/arquitectura.md names perdido, which is no module of the tree"),
]


def escribir(raiz, archivos):
    for ruta, incluidos in archivos.items():
        completa = os.path.join(raiz, ruta)
        os.makedirs(os.path.dirname(completa), exist_ok=True)
        with open(completa, "w", encoding="utf-8") as f:
            if isinstance(incluidos, str):
                f.write(incluidos)
            else:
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
