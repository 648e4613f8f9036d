#!/usr/bin/python3
"""The C++ tree's layers, checked over its #include lines (run by ctest as `capas_cpp`).

    scripts/capas.py [--grafo] [ROOT]

The rules, from the bottom up:

  1. The trees stand in this order, and a file includes only its own tree or the trees below it:
       core    libs/kiv-pdf-core  (src/, include/kiv_pdf_core/)
       signing libs/kiv-pdf-firma (src/, include/kiv_pdf_firma/)
       back end app/backend/src
       shell   app/backend/shell
       entry   app/backend/main   (the program's start: it ties the back end to the shell)
     Beside them, judged by this order alone: each library's tests stand with their library; the
     window-less driver (app/backend/comandos-driver), fuzz/ and bench/ with the back end; contrato/
     and app/backend/tests with the shell; app/backend/tests-ventana with the start.
  2. Inside a tree, no module loop: no two modules include each other, even through others.
     A module is the first folder under src/ (or under include/<lib>/: the headers under
     include/kiv_pdf_core/<x>/ belong to module <x>). A file straight under src/ or include/<lib>/
     is the ground floor, unless it is the face of the module it names (`engine.hpp` beside
     `engine/`; `imagen.hpp` of `src/imagen/`, in a library whose headers stand by module); the
     headers of a library whose include/<lib>/ holds no folder are all its ground floor. The core's
     MuPDF layer (`mupdf/`, `mupdf.hpp`) stands on the ground floor with it.
     A file straight in the shell's folder is a module of its own, header and source together.

An include is found the way the compiler finds it: beside the including file, then in the trees'
include folders; one found in none (the system's) is not judged. Modules come from the paths, so a
new folder or a moved file needs no change here. Every violation is printed, and any fails the run.
With --grafo the script also prints each tree's module graph: modules, arrows, arrows inside loops,
pairs that include each other, and the loops.
"""

import os
import re
import sys

EXTENSIONES = (".hpp", ".cpp", ".h", ".cc", ".in")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)

# (tree, level, the folders whose first subfolder is a module)
ARBOLES = [
    ("core", 0, ["libs/kiv-pdf-core/src", "libs/kiv-pdf-core/include/kiv_pdf_core"]),
    ("signing", 1, ["libs/kiv-pdf-firma/src", "libs/kiv-pdf-firma/include/kiv_pdf_firma"]),
    ("back end", 2, ["app/backend/src"]),
    ("shell", 3, ["app/backend/shell"]),
    ("entry", 4, ["app/backend/main"]),
]
# Modules that stand on one floor with the ground floor: the core's errors speak of MuPDF's.
PLANTA_BAJA = {"core": {"mupdf"}}
# Tests and programs beside the trees: judged by the order of trees only.
PRUEBAS = [
    ("core tests", 0, "libs/kiv-pdf-core/tests"),
    ("signing tests", 1, "libs/kiv-pdf-firma/tests"),
    ("the window-less driver", 2, "app/backend/comandos-driver"),
    ("fuzz targets", 2, "fuzz"),
    ("benchmarks", 2, "bench"),
    ("contract tests", 3, "contrato"),
    ("back end tests", 3, "app/backend/tests"),
    ("window tests", 4, "app/backend/tests-ventana"),
]
# Where the compiler looks for a quoted or bracketed name, and so do we.
RAICES = [
    "libs/kiv-pdf-core/include",
    "libs/kiv-pdf-core/src",
    "libs/kiv-pdf-firma/include",
    "libs/kiv-pdf-firma/src",
    "app/backend/src",
    "app/backend",
]


def fuentes(carpeta):
    for base, dirs, archivos in os.walk(carpeta):
        dirs.sort()
        for nombre in sorted(archivos):
            if nombre.endswith(EXTENSIONES):
                yield os.path.join(base, nombre)


def arbol_de(ruta):
    """The tree that holds `ruta` (relative to the root) and the folder of it that holds it, or None."""
    for nombre, nivel, carpetas in ARBOLES:
        for carpeta in carpetas:
            if ruta.startswith(carpeta + "/"):
                return nombre, nivel, carpetas, carpeta
    return None


def _planta(arbol, modulo):
    return "(ground floor)" if modulo in PLANTA_BAJA.get(arbol, ()) else modulo


def modulo_de(ruta):
    """The module of a file of a tree, from its path alone."""
    nombre, _, carpetas, carpeta = arbol_de(ruta)
    partes = ruta[len(carpeta) + 1:].split("/")
    if nombre == "entry":
        return "main"
    if len(partes) > 1:
        return _planta(nombre, partes[0])
    tallo = partes[0].split(".")[0]
    if nombre == "shell":
        return tallo
    # A file straight under src/ or include/<lib>/ that names a module folder beside it is that
    # module's face (`engine.hpp` of `engine/`); a header straight under include/<lib>/ may also name
    # one of src/ (`imagen.hpp`), where the library's headers stand by module already.
    if os.path.isdir(os.path.join(RAIZ, carpeta, tallo)):
        return _planta(nombre, tallo)
    if carpeta != carpetas[0]:
        publica = os.path.join(RAIZ, carpeta)
        if any(os.path.isdir(os.path.join(publica, x)) for x in os.listdir(publica)) \
                and os.path.isdir(os.path.join(RAIZ, carpetas[0], tallo)):
            return _planta(nombre, tallo)
    return "(ground floor)"


def resolver(origen, nombre):
    """The file an include names, relative to the root, or None when it is none of ours."""
    candidatos = [os.path.join(os.path.dirname(origen), nombre)] + [os.path.join(r, nombre) for r in RAICES]
    for candidato in candidatos:
        completo = os.path.normpath(os.path.join(RAIZ, candidato))
        if os.path.isfile(completo):
            return os.path.relpath(completo, RAIZ)
    return None


def includes(ruta):
    with open(os.path.join(RAIZ, ruta), encoding="utf-8", errors="replace") as f:
        texto = f.read()
    for numero, linea in enumerate(texto.splitlines(), 1):
        m = INCLUDE.match(linea)
        if m:
            yield numero, m.group(1)


def componentes(nodos, aristas):
    """Strongly connected components (Tarjan), each as a sorted list."""
    indice, bajo, pila, en_pila, salida = {}, {}, [], set(), []
    contador = [0]

    def visitar(v):
        indice[v] = bajo[v] = contador[0]
        contador[0] += 1
        pila.append(v)
        en_pila.add(v)
        for w in sorted(aristas.get(v, ())):
            if w not in indice:
                visitar(w)
                bajo[v] = min(bajo[v], bajo[w])
            elif w in en_pila:
                bajo[v] = min(bajo[v], indice[w])
        if bajo[v] == indice[v]:
            grupo = []
            while True:
                w = pila.pop()
                en_pila.discard(w)
                grupo.append(w)
                if w == v:
                    break
            salida.append(sorted(grupo))

    sys.setrecursionlimit(10000)
    for v in sorted(nodos):
        if v not in indice:
            visitar(v)
    return salida


def camino(aristas, desde, hasta, dentro):
    """One shortest path of modules from `desde` to `hasta` inside the set `dentro`."""
    previo, frente = {desde: None}, [desde]
    while frente:
        siguiente = []
        for v in frente:
            for w in sorted(aristas.get(v, ())):
                if w in dentro and w not in previo:
                    previo[w] = v
                    if w == hasta:
                        pasos = [w]
                        while previo[pasos[-1]] is not None:
                            pasos.append(previo[pasos[-1]])
                        return pasos[::-1]
                    siguiente.append(w)
        frente = siguiente
    return None


def main(argumentos):
    global RAIZ
    grafo = "--grafo" in argumentos
    resto = [a for a in argumentos if a != "--grafo"]
    RAIZ = os.path.abspath(resto[0] if resto else os.path.join(os.path.dirname(__file__), ".."))
    violaciones = []

    # Rule 1, the order of trees, over the trees and their tests.
    judged = [(n, v, c) for n, v, cs in ARBOLES for c in cs] + PRUEBAS
    # Rule 2's graph of each tree: module -> module -> an example include.
    aristas = {n: {} for n, *_ in ARBOLES}
    nodos = {n: set() for n, *_ in ARBOLES}
    for nombre, nivel, carpeta in judged:
        if not os.path.isdir(os.path.join(RAIZ, carpeta)):
            continue
        for ruta in fuentes(os.path.join(RAIZ, carpeta)):
            ruta = os.path.relpath(ruta, RAIZ)
            propio = arbol_de(ruta)
            if propio is not None and propio[0] == nombre:
                nodos[nombre].add(modulo_de(ruta))
            for numero, incluido in includes(ruta):
                destino = resolver(ruta, incluido)
                if destino is None:
                    continue
                suyo = arbol_de(destino)
                if suyo is None:
                    continue
                if suyo[1] > nivel:
                    violaciones.append(f"{ruta}:{numero}: {nombre} includes {suyo[0]}, a layer above it: {incluido}")
                    continue
                if propio is None or propio[0] != nombre or suyo[0] != nombre:
                    continue
                a, b = modulo_de(ruta), modulo_de(destino)
                if a != b:
                    aristas[nombre].setdefault(a, {}).setdefault(b, f"{ruta}:{numero}")

    for nombre, *_ in ARBOLES:
        grafo_arbol = aristas[nombre]
        for grupo in componentes(nodos[nombre], grafo_arbol):
            if len(grupo) < 2:
                continue
            dentro = set(grupo)
            texto = [f"{nombre}: a loop among the modules {', '.join(grupo)}:"]
            vistos = set()
            # Each pair of the loop that includes each other through the loop, with the lines that do it.
            inicio = grupo[0]
            for otro in grupo[1:]:
                ida, vuelta = camino(grafo_arbol, inicio, otro, dentro), camino(grafo_arbol, otro, inicio, dentro)
                ciclo = ida + vuelta[1:]
                pasos = " -> ".join(ciclo)
                lineas = "; ".join(grafo_arbol[x][y] for x, y in zip(ciclo, ciclo[1:]))
                if pasos not in vistos:
                    vistos.add(pasos)
                    texto.append(f"  {pasos}  ({lineas})")
            violaciones.append("\n".join(texto))

    if grafo:
        for nombre, *_ in ARBOLES:
            g = aristas[nombre]
            flechas = [(a, b) for a in g for b in g[a]]
            grupos = [set(x) for x in componentes(nodos[nombre], g) if len(x) > 1]
            en_lazo = [(a, b) for a, b in flechas if any(a in x and b in x for x in grupos)]
            mutuas = sorted({tuple(sorted((a, b))) for a, b in flechas if a in g.get(b, {})})
            print(f"{nombre}: {len(nodos[nombre])} modules, {len(flechas)} arrows, {len(en_lazo)} inside loops, "
                  f"{len(mutuas)} pairs including each other, {len(grupos)} loops "
                  f"{[sorted(x) for x in grupos]}")
            for a, b in mutuas:
                print(f"  {a} <-> {b}")

    for v in violaciones:
        print(v)
    print(f"{len(violaciones)} violations of the layers (rules: the header of scripts/capas.py)")
    return 1 if violaciones else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
