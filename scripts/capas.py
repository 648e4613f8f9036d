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
     Beside them, judged by this order alone (BESIDE below): each library's tests and programs stand
     with their library; the build's tools and the end-to-end tests' helper programs (fixtures made
     with the core) with the core; the window-less driver, fuzz/ and bench/ with the back end;
     contrato/, the back end's tests and the build's templates with the shell; the window tests with
     the start. Every folder of the checkout that holds C++ sources belongs to
     one of these places; a folder none states is a violation.
  2. Inside a tree, modules stand in the order that `docs/arquitectura.md` states in its block
     "```capas": one level a line from the bottom, the modules of one level apart from each other.
     A module includes only modules of the levels below its own; every module of the tree has a
     level there, and every module named there exists. A module is the first folder under src/ (or
     under include/<lib>/: the headers under include/kiv_pdf_core/<x>/ belong to module <x>); a
     file straight under src/ or include/<lib>/ is the ground floor, unless it is the face of the
     module it names (`engine.hpp` beside `engine/`; `imagen.hpp` of `src/imagen/`, in a library
     whose headers stand by module); the headers of a library whose include/<lib>/ holds no folder
     are all its ground floor. A line "ground: x y" is the ground floor, with the modules x and y
     standing on it as one. A file straight in the shell's folder is a module of its own. A name
     "module/stem" in the order is the files of that module whose name begins with that stem
     (`comandos/tabla` is `tabla.hpp` and `tabla.cpp`), standing on their own level.
  3. Inside a tree, no module loop: no two modules include each other, even through others.

An include is found the way the compiler finds it: a quoted name beside the including file first,
then along the include path of the build target that compiles the file (INCLUDE_PATH below, as the
CMake files give it); one found on neither (the system's) is not judged. Modules come from the
paths, so a moved file needs no change here; a new folder needs its place in the order. Every
violation is printed, and any fails the run. With --grafo the script also prints each tree's module
graph: modules, arrows, arrows inside loops, pairs that include each other, and the loops.
"""

import os
import re
import sys

EXTENSIONES = (".hpp", ".cpp", ".h", ".cc", ".cpp.in", ".hpp.in")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
SUELO = "(ground floor)"

# (tree, level, the folders whose first subfolder is a module)
ARBOLES = [
    ("core", 0, ["libs/kiv-pdf-core/src", "libs/kiv-pdf-core/include/kiv_pdf_core"]),
    ("signing", 1, ["libs/kiv-pdf-firma/src", "libs/kiv-pdf-firma/include/kiv_pdf_firma"]),
    ("back end", 2, ["app/backend/src"]),
    ("shell", 3, ["app/backend/shell"]),
    ("entry", 4, ["app/backend/main"]),
]
# Tests, programs and templates beside the trees: judged by the order of trees only.
BESIDE = [
    ("core tests", 0, "libs/kiv-pdf-core/tests"),
    ("signing tests", 1, "libs/kiv-pdf-firma/tests"),
    ("the build's tools", 0, "app/backend/herramientas"),
    ("end-to-end helpers", 0, "app/backend/tests-extremo"),
    ("the signing program", 1, "libs/kiv-pdf-firma/firmante"),
    ("the window-less driver", 2, "app/backend/comandos-driver"),
    ("fuzz targets", 2, "fuzz"),
    ("benchmarks", 2, "bench"),
    ("the build's templates", 3, "cmake"),
    ("contract tests", 3, "contrato"),
    ("back end tests", 3, "app/backend/tests"),
    ("window tests", 4, "app/backend/tests-ventana"),
]
# Folders that hold no sources of ours to judge.
FUERA = {".git", "node_modules", "dist"}

_NUCLEO = ["libs/kiv-pdf-core/include"]
_FIRMA = ["libs/kiv-pdf-firma/include"] + _NUCLEO
_DORSO = ["app/backend/src"] + _FIRMA
_CONCHA = ["app/backend"] + _DORSO
# Each folder's include path, in the order the compiler searches it (the longest folder that holds a
# file gives its path): the targets' include directories, their own first, then those of what they link.
INCLUDE_PATH = {
    "libs/kiv-pdf-core/src": ["libs/kiv-pdf-core/include", "libs/kiv-pdf-core/src"],
    "libs/kiv-pdf-core/include": ["libs/kiv-pdf-core/include", "libs/kiv-pdf-core/src"],
    "libs/kiv-pdf-core/tests": ["libs/kiv-pdf-core/tests", "libs/kiv-pdf-core/src", "libs/kiv-pdf-core/include"],
    "libs/kiv-pdf-firma/src": ["libs/kiv-pdf-firma/include", "libs/kiv-pdf-firma/src"] + _NUCLEO,
    "libs/kiv-pdf-firma/include": ["libs/kiv-pdf-firma/include", "libs/kiv-pdf-firma/src"] + _NUCLEO,
    "libs/kiv-pdf-firma/tests": ["libs/kiv-pdf-firma/tests", "libs/kiv-pdf-firma/src", "libs/kiv-pdf-core/tests"]
    + _FIRMA,
    "libs/kiv-pdf-firma/tests/modulo_pkcs11": [],
    "libs/kiv-pdf-firma/firmante": _FIRMA,
    "app/backend/src": _DORSO,
    "app/backend/src/activos": _CONCHA,
    "app/backend/shell": _CONCHA,
    "app/backend/main": _CONCHA,
    "app/backend/comandos-driver": _DORSO,
    "app/backend/herramientas": [],
    "fuzz": ["libs/kiv-pdf-core/tests", "libs/kiv-pdf-firma/tests", "fuzz"] + _CONCHA,
    "bench": ["libs/kiv-pdf-core/tests"] + _DORSO,
    "cmake": [],
    "contrato": _DORSO,
    "app/backend/tests": ["libs/kiv-pdf-core/tests", "libs/kiv-pdf-firma/tests", "fuzz"] + _CONCHA,
    "app/backend/tests-ventana": _CONCHA,
    "app/backend/tests-extremo": ["libs/kiv-pdf-core/tests"] + _NUCLEO,
}


def fuentes(carpeta):
    for base, dirs, archivos in os.walk(carpeta):
        dirs[:] = sorted(d for d in dirs if d not in FUERA)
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


def lugar_de(ruta):
    """The place (tree or neighbour) that holds `ruta`: (name, level), or None."""
    propio = arbol_de(ruta)
    if propio is not None:
        return propio[0], propio[1]
    for nombre, nivel, carpeta in BESIDE:
        if ruta.startswith(carpeta + "/"):
            return nombre, nivel
    return None


def leer_orden(raiz):
    """The levels of each tree as `docs/arquitectura.md` states them: tree -> [set of units], the
    bottom first, and the modules that stand on the ground floor as one with it."""
    ruta = os.path.join(raiz, "docs", "arquitectura.md")
    with open(ruta, encoding="utf-8") as f:
        texto = f.read()
    m = re.search(r"^```capas\n(.*?)^```", texto, re.M | re.S)
    if m is None:
        raise SystemExit("docs/arquitectura.md states no order (a block that opens with ```capas)")
    orden, suelo, arbol = {}, {}, None
    for linea in m.group(1).splitlines():
        linea = linea.split("#", 1)[0].strip()
        if not linea:
            continue
        cabeza = re.fullmatch(r"\[(.+)\]", linea)
        if cabeza:
            arbol = cabeza.group(1)
            orden[arbol], suelo[arbol] = [], set()
            continue
        if arbol is None:
            raise SystemExit(f"docs/arquitectura.md: a level before any [tree]: {linea}")
        if linea.startswith("ground:"):
            suelo[arbol] = set(linea[len("ground:"):].split())
            orden[arbol].append({SUELO})
        else:
            orden[arbol].append(set(linea.split()))
    return orden, suelo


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
    return SUELO


def _planta(arbol, modulo):
    return SUELO if modulo in SOBRE_SUELO.get(arbol, ()) else modulo


def unidad_de(ruta):
    """The unit the order judges a file by: its module, or "module/stem" where the order names one."""
    arbol, modulo = arbol_de(ruta)[0], modulo_de(ruta)
    tallo = f"{modulo}/{os.path.basename(ruta).split('.')[0]}"
    return tallo if tallo in NIVELES.get(arbol, {}) else modulo


def camino_de(ruta):
    """The include path the compiler searches for a file: that of the longest folder holding it."""
    mejor = None
    for carpeta in INCLUDE_PATH:
        if ruta.startswith(carpeta + "/") and (mejor is None or len(carpeta) > len(mejor)):
            mejor = carpeta
    return INCLUDE_PATH[mejor] if mejor is not None else []


def resolver(origen, forma, nombre):
    """The file an include names, relative to the root, or None when it is none of ours."""
    candidatos = [os.path.join(os.path.dirname(origen), nombre)] if forma == '"' else []
    candidatos += [os.path.join(r, nombre) for r in camino_de(origen)]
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
            yield numero, m.group(1), m.group(2)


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


def carpetas_sin_lugar():
    """The folders of the checkout that hold C++ sources and belong to no stated place."""
    sueltas = set()
    for base, dirs, archivos in os.walk(RAIZ):
        rel = os.path.relpath(base, RAIZ)
        dirs[:] = sorted(d for d in dirs if d not in FUERA and not d.startswith(".")
                         and not (rel == "." and d.startswith("build")))
        for nombre in archivos:
            if nombre.endswith(EXTENSIONES):
                ruta = os.path.normpath(os.path.join(rel, nombre))
                if lugar_de(ruta) is None:
                    sueltas.add(os.path.dirname(ruta) or ".")
    return sorted(sueltas)


def juzgar_orden(nombre, unidades, violaciones):
    """Every unit of the tree has a level, and every unit the order names exists."""
    niveles = NIVELES.get(nombre)
    if niveles is None:
        violaciones.append(f"{nombre}: docs/arquitectura.md states no order for this tree (a [{nombre}] section)")
        return
    for u in sorted(unidades - set(niveles)):
        violaciones.append(f"{nombre}: the module {u} has no level in the order of docs/arquitectura.md")
    for u in sorted(set(niveles) - unidades - {SUELO}):
        violaciones.append(f"{nombre}: the order of docs/arquitectura.md names {u}, which is no module of the tree")


def main(argumentos):
    global RAIZ, NIVELES, SOBRE_SUELO
    grafo = "--grafo" in argumentos
    resto = [a for a in argumentos if a != "--grafo"]
    RAIZ = os.path.abspath(resto[0] if resto else os.path.join(os.path.dirname(__file__), ".."))
    orden, SOBRE_SUELO = leer_orden(RAIZ)
    NIVELES = {arbol: {u: i for i, nivel in enumerate(niveles) for u in nivel} for arbol, niveles in orden.items()}
    violaciones = [f"{c}: C++ sources in a folder that no layer states (scripts/capas.py, BESIDE)"
                   for c in carpetas_sin_lugar()]

    # Rule 1, the order of trees, over the trees and what stands beside them.
    judged = [(n, v, c) for n, v, cs in ARBOLES for c in cs] + BESIDE
    # Rules 2 and 3's graph of each tree: unit -> unit -> an example include.
    aristas = {n: {} for n, *_ in ARBOLES}
    nodos = {n: set() for n, *_ in ARBOLES}
    for nombre, nivel, carpeta in judged:
        if not os.path.isdir(os.path.join(RAIZ, carpeta)):
            continue
        for ruta in fuentes(os.path.join(RAIZ, carpeta)):
            ruta = os.path.relpath(ruta, RAIZ)
            if lugar_de(ruta) != (nombre, nivel):
                continue
            propio = arbol_de(ruta)
            if propio is not None:
                nodos[nombre].add(unidad_de(ruta))
            for numero, forma, incluido in includes(ruta):
                destino = resolver(ruta, forma, incluido)
                if destino is None:
                    continue
                suyo = arbol_de(destino)
                if suyo is None:
                    continue
                if suyo[1] > nivel:
                    violaciones.append(f"{ruta}:{numero}: {nombre} includes {suyo[0]}, a layer above it: {incluido}")
                    continue
                if propio is None or suyo[0] != nombre:
                    continue
                a, b = unidad_de(ruta), unidad_de(destino)
                if a == b:
                    continue
                aristas[nombre].setdefault(a, {}).setdefault(b, f"{ruta}:{numero}")
                niveles = NIVELES.get(nombre, {})
                if a in niveles and b in niveles and niveles[b] >= niveles[a]:
                    donde = "beside it, on its own level" if niveles[b] == niveles[a] else "above it"
                    violaciones.append(f"{ruta}:{numero}: {nombre}: {a} includes {b}, which stands {donde} "
                                       f"in the order of docs/arquitectura.md: {incluido}")

    for nombre, *_ in ARBOLES:
        juzgar_orden(nombre, nodos[nombre], violaciones)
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
