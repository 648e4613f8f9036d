#!/usr/bin/python3
"""Editing measured on real pages, through the window-less driver and independent tools.

    scripts/medir-edicion.py [--comandos BIN] [--medida estricta|antigua] [--plazo S] [--por-pagina N]
                             [--tipos palabra,frase,oracion] [--interior]
                             [--guardar DIR] [--salida FILE.json] PDF[:PAGES] ...
    scripts/medir-edicion.py --corpus DIR   (makes LibreOffice and Ghostscript documents to measure)
    scripts/medir-edicion.py --corpus-nuevo DIR   (makes documents of other producers: browsers'
        print to PDF, wkhtmltopdf, WeasyPrint, ReportLab, cairo, groff -Tpdf, enscript + ps2pdf,
        LibreOffice Calc and Impress, and manuals other Debian packages ship)

PAGES is a list of 1-based pages and ranges ("1-60,75"); without it every page is read.

For each page it asks the driver for the page's blocks ("bloques_texto") and checks them against the
lines `pdftotext -bbox-layout` finds: a line is offered when the middle of each of its words lies in
a line of some block. Then for up to N blocks of the page (spread over the page) it makes a
one-word rewrite as the editing screen sends it (the block's own style, its text with one word of
four letters or more replaced by the same letters reversed), saves the page with "editar" and checks
the result, stopping at the first check that fails:
  editar  the command answers the edit;
  qpdf    `qpdf --check` finds no error (nor a warning the original lacked);
  texto   the page's words (`pdftotext`, ligatures read as their letters) are the original's with
          that one word changed;
  lectura (strict) the page's text layer reads as before, token by token and in order, with only
          that word changed: a ligature that read "fi" still reads "fi", not U+FB01;
  fuente  every other word keeps its font and size (`mutool draw -F stext`);
  palabra (strict) the changed word keeps the font and size of the word it replaced, unless the
          block's own "disponibles" lacks one of its letters; then the answer must say so ("aviso"
          when it does not);
  sangria (strict) every line of the block starts where it started (first-line and hanging indents,
          indented code, leading spaces);
  pixeles the page drawn by `mutool draw` is the same outside the block.
The strict measure (the default) also picks the changed word without regard to "disponibles", and
a page fails when the driver offers a block whose "disponibles" leaves out letters the block's own
font draws inside it. On either measure a page that takes longer than --plazo seconds fails, with
the rewrites it had left. `--medida antigua` gives the earlier figures beside the strict ones.
The summary gives the shares per file, per producer (the corpus file name's first part) and overall,
the lines not offered, the blocks offered without their letters and the failing rewrites.

Users do not only swap one word. `--tipos` adds the other kinds of rewrite, N blocks of each per page
(withheld blocks are never rewritten):
  frase   three words in a row on one line of the block, nearest its middle, replaced by a phrase
          about 40 % longer made of the block's own words reversed (its letters, new words);
  oracion one sentence of the block deleted: the first on the first block chosen on the page, the
          second on the next, and so on, so that first sentences (and their indents) go too.
These are judged by:
  editar, qpdf as above;
  reducido the answer says the text was set smaller to fit ("reducidos");
  texto   the page's words are the original's less the piece's and plus the new ones' (a word a
          hyphen broke at a line's end read whole);
  orden   the text layer in reading order (`pdftotext`) is the original's with the piece replaced;
  fuente  every other word keeps its font and size;
and the judges inside the block, on `mutool draw -F stext` letters and the page drawn:
  intactas the block's lines wholly before the change keep every letter where it was;
  lineas  the rewritten lines sit on the block's baselines (or on its grid further down) and, in a
          left-aligned or justified block, start where the line of that rank started (those after
          the first of a one-line list item where its text starts after the label);
  borde   no new letter passes the block's room: its sides, or the blank beside them inside the
          page's text margins and short of other text level with the block's lines;
  encima  no new letter lies over a letter of the page's other text;
  huecos  no word gap of a new line is narrower than 70 % of the block's narrowest (at most 0.15 em);
  barras  no rows of unbroken ink the block lacked, nor far more dark area than it had;
  pixeles the page is the same outside the block, but where the block grew into its columns'
          blank space.
`--interior` runs the judges inside the block on one-word rewrites too (after their own checks);
the summary then gives the clean share of each kind per producer and each kind's failing checks.
They do not look at: colour, rotated or right-to-left lines, hyphenation of the new lines, lines
that grew past the page's bottom, pictures and rules inside the block, annotations or forms, the
words' kerning or the letters' shapes (a wrong glyph of the right width and text passes), nor
whether a smaller text was the only way to fit.

It drives the back end the way the editing screen does, through the same commands and their JSON,
so what it measures is what a user gets; a Release tree's driver (build-bench) keeps it quick.
"""

import argparse
import collections
import difflib
import json
import os
import queue
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unicodedata
import xml.etree.ElementTree as ET

RAIZ = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HOLGURA = 1.5  # points around a block's line that still hold a word's middle
MARGEN_PIXELES = 3.0  # points around the block the drawing may change (antialiased edges)
ESCALA = 2.0  # drawing resolution in pixels per point
UMBRAL_GRIS = 48  # a pixel differs when its grey level moves more than this
TOLERADOS = 8  # differing pixels outside the block below this count as rounding
TOLERANCIA_SANGRIA = 1.0  # points a line's start may move (a reversed word kerns differently)
# A list item's label: a bullet, or a number of up to three digits closed by "." or ")".
ROTULO = re.compile(r"^([\u2022\u25e6\u25aa\u2023\u00b7\u2013\u2014*-]|\d{1,3}[.)])\s")
TOLERANCIA_TAMANO = 0.15  # points a changed word's size may differ from the word it replaced


class SinTiempo(Exception):
    """The page's time ran out while the driver or a judge was working on it."""


class Driver:
    """One kiv-pdf-comandos process; each request waits for its answer before the next, until
    `plazo` (a time.monotonic() instant) when one is set."""

    def __init__(self, binario):
        self.binario = binario
        self.plazo = None
        self.arrancar()

    def arrancar(self):
        self.proceso = subprocess.Popen([self.binario], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.n = 0
        # A thread reads the answers, so that waiting for one can end at the deadline even when
        # the driver wrote several lines at once.
        self.lineas = queue.Queue()
        threading.Thread(target=self.leer, args=(self.proceso.stdout, self.lineas), daemon=True).start()

    @staticmethod
    def leer(salida, lineas):
        for linea in salida:
            lineas.put(linea)
        lineas.put(None)

    def pedir(self, cmd, args):
        self.n += 1
        self.proceso.stdin.write(json.dumps({"n": self.n, "cmd": cmd, "args": args}) + "\n")
        self.proceso.stdin.flush()
        while True:
            try:
                resto = None if self.plazo is None else max(self.plazo - time.monotonic(), 0)
                linea = self.lineas.get(timeout=resto)
            except queue.Empty:
                raise SinTiempo(cmd)
            if linea is None:
                raise RuntimeError("the driver ended while %s was asked" % cmd)
            respuesta = json.loads(linea)
            if respuesta.get("n") == self.n and "ok" in respuesta:
                return respuesta

    def reiniciar(self):
        """A driver stuck on a page is ended and a new one started: the open documents are lost."""
        self.proceso.kill()
        self.proceso.wait()
        self.arrancar()

    def cerrar(self):
        self.proceso.stdin.close()
        self.proceso.wait()


PLAZO = [None]  # the current page's deadline (time.monotonic()), which the judges keep too


def correr(argumentos):
    espera = None if PLAZO[0] is None else max(PLAZO[0] - time.monotonic(), 0.1)
    try:
        return subprocess.run(argumentos, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=espera)
    except subprocess.TimeoutExpired:
        raise SinTiempo(argumentos[0])


def paginas_de(texto, total):
    if not texto:
        return list(range(total))
    paginas = []
    for parte in texto.split(","):
        if "-" in parte:
            a, b = parte.split("-", 1)
            paginas.extend(range(int(a) - 1, min(int(b), total)))
        else:
            paginas.append(int(parte) - 1)
    return [p for p in paginas if 0 <= p < total]


def numero_paginas(pdf):
    salida = correr(["pdfinfo", pdf]).stdout
    m = re.search(r"^Pages:\s+(\d+)", salida, re.M)
    return int(m.group(1)) if m else 0


def productor(pdf):
    m = re.search(r"^Producer:\s+(.*)$", correr(["pdfinfo", pdf]).stdout, re.M)
    return m.group(1).strip() if m else ""


def lineas_pdftotext(pdf, pagina, carpeta):
    """The page's lines as pdftotext sees them: each a list of (word, middle x, middle y, turned),
    turned when the word of three characters or more stands taller than it is wide (rotated
    text, which the editor leaves out)."""
    destino = os.path.join(carpeta, "bbox.html")
    correr(["pdftotext", "-f", str(pagina + 1), "-l", str(pagina + 1), "-bbox-layout", pdf, destino])
    try:
        arbol = ET.parse(destino)
    except (ET.ParseError, FileNotFoundError):
        return []
    ns = "{http://www.w3.org/1999/xhtml}"
    lineas = []
    for linea in arbol.iter(ns + "line"):
        palabras, cajas = [], []
        for w in linea.iter(ns + "word"):
            texto = (w.text or "").strip()
            if not texto:
                continue
            x0, x1, y0, y1 = (float(w.get(k)) for k in ("xMin", "xMax", "yMin", "yMax"))
            palabras.append((texto, (x0 + x1) / 2, (y0 + y1) / 2, len(texto) >= 3 and y1 - y0 > 1.5 * (x1 - x0)))
            cajas.append((x0, x1, y0, y1))
        # A letter-spaced rotated line ("D R A F T") comes as words of one letter: the line as a
        # whole stands taller than it is wide.
        if sum(len(p[0]) for p in palabras) >= 3 and len(palabras) > 1:
            ancho = max(c[1] for c in cajas) - min(c[0] for c in cajas)
            alto = max(c[3] for c in cajas) - min(c[2] for c in cajas)
            if alto > 1.5 * ancho:
                palabras = [p[:3] + (True,) for p in palabras]
        if palabras:
            lineas.append(palabras)
    return lineas


def de_derecha_a_izquierda(c):
    """A letter of a script written right to left, as the editor tells them (Hebrew, Arabic and
    their neighbours, their presentation forms, the historic scripts of those planes)."""
    o = ord(c)
    return (0x0590 <= o <= 0x08FF or 0xFB1D <= o <= 0xFDFF or 0xFE70 <= o <= 0xFEFF or 0x10800 <= o <= 0x10FFF
            or 0x1E800 <= o <= 0x1EFFF)


def lineas_derecha(lineas):
    """The lines of right-to-left text, which the editor withholds on purpose as it does rotated
    ones: those with a letter of such a script, and those without any letter (the "." pdftotext
    splits off a right-to-left sentence) on the same row as one of them."""
    rtl = [l for l in lineas if any(de_derecha_a_izquierda(c) for w, _, _, _ in l for c in w)]
    salida = list(rtl)
    for l in lineas:
        if l in salida or any(c.isalpha() for w, _, _, _ in l for c in w):
            continue
        y = sum(p[2] for p in l) / len(l)
        if any(abs(y - sum(p[2] for p in m) / len(m)) < 3 for m in rtl):
            salida.append(l)
    return salida


def dentro(x, y, rect, holgura):
    return (rect["x0"] - holgura <= x <= rect["x1"] + holgura and rect["y0"] - holgura <= y <= rect["y1"] + holgura)


def ofrecida(linea, bloques):
    return all(any(dentro(x, y, l["rect"], HOLGURA) for b in bloques for l in b["lineas"]) for _, x, y, _ in linea)


def palabra_candidata(bloque, estricta=False):
    """The first word of four letters or more the block's font can write reversed: (start, word).
    The strict measure takes the first such word whatever the block's font says it lacks, so that a
    block offered with letters it cannot write is rewritten too."""
    disponibles = None if estricta else bloque.get("disponibles")
    for m in re.finditer(r"\S+", bloque["texto"]):
        token = m.group(0)
        inicio = m.start() + (len(token) - len(token.lstrip(".,;:!?()[]{}\"'«»“”‘’")))
        palabra = token.strip(".,;:!?()[]{}\"'«»“”‘’")
        if len(palabra) < 4 or not palabra.isalpha() or palabra[::-1] == palabra:
            continue
        if disponibles is not None and any(c not in disponibles for c in palabra):
            continue
        return inicio, palabra
    return None


def estilo_de(bloque):
    # What the editing screen sends for a block whose style the user left alone.
    estilo = {"familia": "original", "negrita": bloque["negrita"], "cursiva": bloque["cursiva"],
              "tamano": bloque["tamano"], "color": bloque["color"], "alineacion": bloque["alineacion"]}
    if bloque.get("interlineado") is not None:
        estilo["interlineado"] = bloque["interlineado"]
    return estilo


def texto_pagina(pdf, pagina):
    return correr(["pdftotext", "-f", str(pagina + 1), "-l", str(pagina + 1), pdf, "-"]).stdout


def palabras_texto(texto):
    # pdftotext gives a ligature glyph as its one character (U+FB01 for "fi"), which the editor
    # reads as its letters: both are counted as letters here (the strict reading tells them apart).
    return collections.Counter(re.findall(r"\w+", unicodedata.normalize("NFKC", texto)))


def letras_stext(pdf, pagina, carpeta):
    """The page's characters as `mutool draw -F stext` reads them, line by line: lists of
    (character, font without subset prefix, size, x, y of its origin, advance)."""
    destino = os.path.join(carpeta, "stext.xml")
    correr(["mutool", "draw", "-F", "stext", "-o", destino, pdf, str(pagina + 1)])
    try:
        arbol = ET.parse(destino)
    except (ET.ParseError, FileNotFoundError):
        return []
    lineas = []
    for linea in arbol.iter("line"):
        letras = []
        for fuente in linea.iter("font"):
            nombre = re.sub(r"^[A-Z]{6}\+", "", fuente.get("name", ""))
            tamano = round(float(fuente.get("size", "0")), 1)
            for c in fuente.iter("char"):
                q = [float(v) for v in c.get("quad", "0 0 0 0 0 0 0 0").split()]
                letras.append((c.get("c", ""), nombre, tamano, float(c.get("x", "0")), float(c.get("y", "0")),
                               abs(q[2] - q[0]) + abs(q[3] - q[1])))
        lineas.append(letras)
    return lineas


def palabras_stext(lineas):
    """Every word of the lines: (word, fonts, size, x, y), x and y its first letter's origin."""
    palabras = []
    for letras in lineas:
        palabra, fuentes, tamano, origen = "", set(), 0.0, None
        for c, nombre, t, x, y, _ in letras + [(" ", "", 0, 0, 0, 0)]:
            if re.fullmatch(r"\w", c):
                if not palabra:
                    origen = (x, y)
                palabra += c
                fuentes.add(nombre)
                tamano = t
            else:
                if palabra:
                    palabras.append((palabra, tuple(sorted(fuentes)), tamano) + origen)
                palabra, fuentes = "", set()
    return palabras


def palabras_fuente(lineas):
    """Every word the page draws with its fonts and size: a Counter of (word, fonts, size)."""
    return collections.Counter(p[:3] for p in palabras_stext(lineas))


def en_bloque(x, y, bloque):
    return any(dentro(x, y, l["rect"], HOLGURA) for l in bloque["lineas"])


def lectura_cambiada(antes, despues, palabra, nueva):
    """What the text layer reads differently besides the one word, as a reader copying the page
    gets it (pdftotext, ligatures as they read): None when only that word changed."""
    a, d = antes.split(), despues.split()
    cambios = [op for op in difflib.SequenceMatcher(None, a, d, autojunk=False).get_opcodes() if op[0] != "equal"]
    def solo_la_palabra(op):
        _, i1, i2, j1, j2 = op
        return (i2 - i1 == 1 and j2 - j1 == 1
                and unicodedata.normalize("NFKC", a[i1]).replace(palabra, nueva, 1) == unicodedata.normalize("NFKC", d[j1]))
    if len(cambios) == 1 and solo_la_palabra(cambios[0]):
        return None
    if len(cambios) == 0:
        return "the changed word is not read"
    # The same tokens in another order: the page reads its lines in another order.
    mismos = collections.Counter(a)
    cambiado = next((t for t in a if palabra in unicodedata.normalize("NFKC", t)), None)
    if cambiado is not None:
        mismos[cambiado] -= 1
        mismos[unicodedata.normalize("NFKC", cambiado).replace(palabra, nueva, 1)] += 1
    partes = ["order only"] if +mismos == collections.Counter(d) else []
    for op, i1, i2, j1, j2 in cambios[:4]:
        partes.append("%r -> %r" % (" ".join(a[i1:i2])[:60], " ".join(d[j1:j2])[:60]))
    return "; ".join(partes)


def comienzos(lineas, bloque):
    """Where each line of the block starts: the leftmost origin of a letter on its baseline within
    the block's width (a line moved to the block's left edge has left its own rectangle)."""
    inicios = []
    r = bloque["rect"]
    for l in bloque["lineas"]:
        alto = l["rect"]["y1"] - l["rect"]["y0"]
        xs = [x for letras in lineas for c, _, _, x, y, _ in letras
              if c.strip() and abs(y - l["base"]) <= max(HOLGURA, 0.2 * alto) and r["x0"] - HOLGURA <= x <= r["x1"] + HOLGURA]
        inicios.append(min(xs) if xs else None)
    return inicios


def sangria_cambiada(antes, despues, bloque):
    """The lines of the block that no longer start where they started (first-line and hanging
    indents, indented code, leading spaces): None when every line keeps its start."""
    movidas = []
    for i, (a, d) in enumerate(zip(comienzos(antes, bloque), comienzos(despues, bloque))):
        if a is not None and (d is None or abs(a - d) > TOLERANCIA_SANGRIA):
            movidas.append("line %d from x=%.1f to %s" % (i + 1, a, "nowhere" if d is None else "x=%.1f" % d))
    return "; ".join(movidas) if movidas else None


def fuente_de_la_palabra(antes, despues, palabra, nueva, bloque, informe):
    """The changed word in another font or size than the word it replaced: None when it keeps
    them, or when the block's own font lacks one of its letters and the answer says so. The font's
    letters are the block's "disponibles", or where the driver gives none, those the page draws in it."""
    def en_el_bloque(lineas, w):
        # Anywhere in the block's rectangle: a line that lost its indent is the indent check's finding.
        return {(f, t) for p, f, t, x, y in palabras_stext(lineas)
                if unicodedata.normalize("NFKC", p) == w and dentro(x, y, bloque["rect"], HOLGURA)}
    eran = en_el_bloque(antes, palabra)
    if not eran:
        return None  # the page's text layer does not read the word: nothing to compare with
    son = en_el_bloque(despues, nueva)
    if not son:
        return "palabra", "not drawn in the block"
    if any(fa == fd and abs(ta - td) <= TOLERANCIA_TAMANO for fa, ta in eran for fd, td in son):
        return None
    disponibles = bloque.get("disponibles")
    if disponibles is None:
        # The driver does not know the font's letters: the page shows the ones it draws alone.
        disponibles = "".join(letras_dibujadas(antes, bloque["fuente"]))
    le_falta = any(c not in disponibles for c in nueva)
    avisa = bool(informe.get("sustituidas")) or bool(informe.get("sin_letra"))
    cambio = "%s instead of %s" % (sorted(son), sorted(eran))
    if le_falta and avisa:
        return None
    if le_falta:
        return "aviso", cambio + ", the block's font lacks a letter and the answer does not say so"
    return "palabra", cambio + " although the block's font has every letter"


def letras_sueltas(letras):
    """The characters of a line that are glyphs of their own: a glyph that reads as several letters
    (a ligature) comes as its first letter with the glyph's advance and the others with none, and the
    font need not have those letters alone."""
    for i, (c, nombre, _, x, y, avance) in enumerate(letras):
        if avance != 0 and not (i + 1 < len(letras) and letras[i + 1][5] == 0):
            yield c, nombre, x, y


def letras_dibujadas(lineas, fuente):
    return {c for letras in lineas for c, nombre, _, _ in letras_sueltas(letras) if nombre == fuente}


def letras_que_faltan(lineas, bloque):
    """Letters the block's own font draws inside the block that its `disponibles` leaves out."""
    disponibles = bloque.get("disponibles")
    if disponibles is None:
        return ""
    faltan = set()
    for letras in lineas:
        for c, nombre, x, y in letras_sueltas(letras):
            if (nombre == bloque["fuente"] and c.isalnum() and unicodedata.normalize("NFKC", c) == c
                    and c not in disponibles and en_bloque(x, y, bloque)):
                faltan.add(c)
    return "".join(sorted(faltan))


def quitar_una(cuenta, palabra, fuente, tamano):
    """Takes one `palabra` off the count: the one in the block's font and nearest its size."""
    claves = [c for c in cuenta if c[0] == palabra and cuenta[c] > 0]
    if not claves:
        cuenta[(palabra, (), 0)] -= 1
        return
    clave = min(claves, key=lambda c: (fuente not in c[1], abs(c[2] - tamano)))
    cuenta[clave] -= 1


def cambio_de_fuentes(antes, despues, palabra, nueva, bloque):
    """The words that lost their font or size, the changed word aside: the page may hold the word
    in several fonts, and the one changed is whichever occurrence leaves nothing else changed."""
    def sin_una(cuenta, w):
        """`cuenta` without one `w`, for each font and size the page has it in."""
        claves = [c for c in cuenta if c[0] == w and cuenta[c] > 0]
        if not claves:
            c = collections.Counter(cuenta)
            quitar_una(c, w, bloque["fuente"], bloque["tamano"])
            return [c]
        return [collections.Counter(cuenta) - collections.Counter({clave: 1}) for clave in claves]
    mejor = None
    for a in sin_una(antes, palabra):
        for d in sin_una(despues, nueva):
            perdidas = +(a - d)
            if mejor is None or sum(perdidas.values()) < sum(mejor[0].values()):
                mejor = (perdidas, +(d - a))
    return mejor


def dibujo(pdf, pagina, carpeta, nombre):
    destino = os.path.join(carpeta, nombre + ".pgm")
    correr(["mutool", "draw", "-c", "gray", "-r", str(int(72 * ESCALA)), "-o", destino, pdf, str(pagina + 1)])
    with open(destino, "rb") as f:
        datos = f.read()
    # P5 header: magic, width, height, maximum, then one byte per pixel.
    partes = re.match(rb"P5\s+(\d+)\s+(\d+)\s+(\d+)\s", datos)
    ancho, alto = int(partes.group(1)), int(partes.group(2))
    return ancho, alto, datos[partes.end():]


def pixeles_fuera(original, editado, pagina, rect, carpeta, dibujos=None, crece=False, lados=None):
    """Pixels outside the block (with its margin) that differ between the two drawings (made here
    unless `dibujos` brings them). With `crece`, the block may grow up or down into its columns'
    empty space, and sideways as far as `lados` (x0, x1) on its own lines: a pixel there that was
    blank on the original does not count."""
    a, b = dibujos or (dibujo(original, pagina, carpeta, "a"), dibujo(editado, pagina, carpeta, "b"))
    if a[:2] != b[:2]:
        return -1
    ancho, alto = a[:2]
    x0, x1 = int((rect["x0"] - MARGEN_PIXELES) * ESCALA), int((rect["x1"] + MARGEN_PIXELES) * ESCALA) + 1
    y0, y1 = int((rect["y0"] - MARGEN_PIXELES) * ESCALA), int((rect["y1"] + MARGEN_PIXELES) * ESCALA) + 1
    l0, l1 = x0, x1
    if lados is not None:
        l0, l1 = int((lados[0] - MARGEN_PIXELES) * ESCALA), int((lados[1] + MARGEN_PIXELES) * ESCALA) + 1
    distintos = 0
    for y in range(alto):
        fila_a, fila_b = a[2][y * ancho:(y + 1) * ancho], b[2][y * ancho:(y + 1) * ancho]
        if fila_a == fila_b:
            continue
        for x in range(ancho):
            if y0 <= y < y1 and x0 <= x < x1:
                continue
            if crece and (x0 <= x < x1 or (y0 <= y < y1 and l0 <= x < l1)) and fila_a[x] >= 255 - UMBRAL_GRIS // 4:
                continue
            if abs(fila_a[x] - fila_b[x]) > UMBRAL_GRIS:
                distintos += 1
    return distintos


def qpdf_errores(pdf):
    # qpdf --check: 0 clean, 3 warnings only, 2 errors.
    return correr(["qpdf", "--check", pdf]).returncode


def reescribir(driver, id_doc, pdf, pagina, bloque, carpeta, qpdf_original, estricta, interior=False):
    """One one-word rewrite of the block: (failing checks in the order above as (check, detail),
    empty when clean; the word). Past "editar" and "qpdf" every check runs, so that a rewrite
    shows each fault it has, the first one naming it; `interior` adds the judges inside the block."""
    inicio, palabra = palabra_candidata(bloque, estricta)
    nueva = palabra[::-1]
    texto = bloque["texto"][:inicio] + nueva + bloque["texto"][inicio + len(palabra):]
    r, destino = editar_bloque(driver, id_doc, pagina, bloque, texto, carpeta)
    if not r["ok"]:
        return [("editar", json.dumps(r["error"]))], palabra
    q = qpdf_errores(destino)
    if q == 2 or (q == 3 and qpdf_original == 0):
        return [("qpdf", "exit %d" % q)], palabra
    fallos = []
    texto_antes, texto_despues = texto_pagina(pdf, pagina), texto_pagina(destino, pagina)
    esperado = palabras_texto(texto_antes)
    obtenido = palabras_texto(texto_despues)
    esperado[palabra] -= 1
    esperado[nueva] += 1
    faltan = +(esperado - obtenido)
    sobran = +(obtenido - esperado)
    if faltan or sobran:
        fallos.append(("texto", "missing %s, extra %s" % (dict(list(faltan.items())[:6]), dict(list(sobran.items())[:6]))))
    if estricta:
        cambio = lectura_cambiada(texto_antes, texto_despues, palabra, nueva)
        if cambio:
            fallos.append(("lectura", cambio))
    letras_antes = letras_stext(pdf, pagina, carpeta)
    letras_despues = letras_stext(destino, pagina, carpeta)
    perdidas, ganadas = cambio_de_fuentes(palabras_fuente(letras_antes), palabras_fuente(letras_despues),
                                          palabra, nueva, bloque)
    if perdidas:
        fallos.append(("fuente", "lost %s, now %s" % (list(perdidas)[:4], list(ganadas)[:4])))
    if estricta:
        fallo = fuente_de_la_palabra(letras_antes, letras_despues, palabra, nueva, bloque, r["valor"] or {})
        if fallo:
            fallos.append(fallo)
        movidas = sangria_cambiada(letras_antes, letras_despues, bloque)
        if movidas:
            fallos.append(("sangria", movidas))
    if interior:
        if (r["valor"] or {}).get("reducidos"):
            fallos.insert(0, ("reducido", "set smaller: %s" % json.dumps(r["valor"]["reducidos"])[:80]))
        fallos.extend(juzgar_dentro(pdf, destino, pagina, bloque, inicio, r["valor"] or {}, carpeta))
        return fallos, palabra
    fuera = pixeles_fuera(pdf, destino, pagina, bloque["rect"], carpeta)
    if fuera < 0 or fuera >= TOLERADOS:
        fallos.append(("pixeles", "%d pixels outside the block differ" % fuera))
    return fallos, palabra


# Rewrites of more than one word, as users make them, and the judges that look inside the block.
TIPOS = ("palabra", "frase", "oracion")
NOMBRES_TIPO = {"palabra": "one word", "frase": "phrase", "oracion": "deleted sentence"}
ALARGAMIENTO = 1.4  # a phrase's new text is this much longer than the three words it replaces
TOLERANCIA_LINEA = 0.3  # points an untouched line's letters may move
TOLERANCIA_BASE = 0.6  # points a rewritten line's baseline may sit off the block's grid
TOLERANCIA_BORDE = 1.0  # points a new letter may pass the block's side
SOLAPE = 0.25  # share of the smaller box two letters may share before one is over the other
OSCURO = 100  # a pixel darker than this grey level is ink
FRASE_FINAL = re.compile(r"(?<=[.!?])[\"'»”’)]*\s+(?=[\"'«“‘(¿¡]*[^\W\d_])")


def frase_candidata(bloque):
    """Three words in a row inside one line of the block, nearest its middle, each of letters only:
    (start, end) of the run in the block's text, or None."""
    texto, mejor, pos = bloque["texto"], None, 0
    mitad = len(texto) / 2
    for linea in bloque["lineas"]:
        inicio_linea = texto.find(linea["texto"], pos)
        if inicio_linea < 0:
            continue
        pos = inicio_linea + len(linea["texto"])
        tokens = list(re.finditer(r"\S+", linea["texto"]))
        for i in range(len(tokens) - 2):
            if all(t.group(0).isalpha() for t in tokens[i:i + 3]):
                a, b = inicio_linea + tokens[i].start(), inicio_linea + tokens[i + 2].end()
                if mejor is None or abs((a + b) / 2 - mitad) < abs(sum(mejor) / 2 - mitad):
                    mejor = (a, b)
    return mejor


def frase_nueva(bloque, a, b):
    """A phrase about ALARGAMIENTO times as long as the block's text [a, b), made of the block's own
    words reversed (its letters, in words the page does not hold)."""
    viejo = bloque["texto"][a:b]
    propias = [w for w in re.findall(r"[^\W\d_]{3,}", bloque["texto"]) if w[::-1] != w] or viejo.split()
    objetivo, nuevas, i = round(ALARGAMIENTO * len(viejo)), [], 0
    while len(" ".join(nuevas)) < objetivo and i < 200:
        nuevas.append(propias[(i * 7) % len(propias)][::-1])
        i += 1
    frase = " ".join(nuevas)
    return frase if frase != viejo else frase + " " + frase


def oraciones(texto):
    """The spans (start, end) of the text's sentences, each with the blank that follows it."""
    # A sentence ends where the next begins with a capital letter ("e.g. the" goes on).
    cortes = [0] + [m.end() for m in FRASE_FINAL.finditer(texto)
                    if next((c for c in texto[m.end():] if c.isalpha()), "a").isupper()] + [len(texto)]
    return [(cortes[i], cortes[i + 1]) for i in range(len(cortes) - 1) if texto[cortes[i]:cortes[i + 1]].strip()]


def cambio_de(bloque, tipo, estricta, orden):
    """The rewrite of one kind the measure makes in the block: (start, end, new piece) of its text,
    or None when the block has no room for it. A deleted sentence is the block's sentence number
    `orden` (the block's place among those rewritten on its page), so first sentences go too."""
    if bloque.get("retenido") is not None:
        return None
    if tipo == "palabra":
        c = palabra_candidata(bloque, estricta)
        return None if c is None else (c[0], c[0] + len(c[1]), c[1][::-1])
    if tipo == "frase":
        c = frase_candidata(bloque)
        return None if c is None else (c[0], c[1], frase_nueva(bloque, *c))
    partes = oraciones(bloque["texto"])
    if len(partes) < 2:
        return None
    a, b = partes[orden % len(partes)]
    if b == len(bloque["texto"]):
        a = len(bloque["texto"][:a].rstrip())  # the last sentence takes the blank before it
    return a, b, ""


def fichas(texto):
    """The text layer's tokens as a reader copying it gets them: a word broken at a line's end by a
    hyphen is read whole, ligatures as their letters."""
    texto = unicodedata.normalize("NFKC", texto)
    texto = re.sub(r"(\w)[-\u00ad]\s*\n\s*(\w)", r"\1\2", texto)
    return texto.split()


def cuenta_palabras(texto):
    return collections.Counter(re.findall(r"\w+", " ".join(fichas(texto))))


def texto_esperado_cambiado(antes, despues, viejo, nuevo):
    """The page's words besides the change: None when the page lost `viejo`'s words and gained
    `nuevo`'s and nothing else."""
    esperado = cuenta_palabras(antes)
    esperado.subtract(cuenta_palabras(viejo))
    esperado.update(cuenta_palabras(nuevo))
    obtenido = cuenta_palabras(despues)
    faltan, sobran = +(esperado - obtenido), +(obtenido - esperado)
    if not faltan and not sobran:
        return None
    return "missing %s, extra %s" % (dict(list(faltan.items())[:6]), dict(list(sobran.items())[:6]))


def orden_cambiado(antes, despues, bloque, a, b, nuevo):
    """The page's text layer in reading order against the original's with the block's piece
    [a, b) replaced by `nuevo`, found with a token of context on each side (at any of its places
    when the page repeats it): None when they read alike, or when the original's text layer does
    not read the piece as the block does."""
    texto = bloque["texto"]
    # Whole tokens: the piece may start after an opening bracket or end before a comma.
    while a > 0 and not texto[a - 1].isspace():
        nuevo, a = texto[a - 1] + nuevo, a - 1
    while b < len(texto) and not texto[b].isspace() and (b == a or not texto[b - 1].isspace()):
        nuevo, b = nuevo + texto[b], b + 1
    izquierda, derecha = fichas(texto[:a])[-1:], fichas(texto[b:])[:1]
    aguja = izquierda + fichas(texto[a:b]) + derecha
    fa, fd = fichas(antes), fichas(despues)
    sitios = [i for i in range(len(fa) - len(aguja) + 1) if fa[i:i + len(aguja)] == aguja]
    if not sitios:
        return None
    esperados = [fa[:i] + izquierda + fichas(nuevo) + derecha + fa[i + len(aguja):] for i in sitios]
    if fd in esperados:
        return None
    esperado = esperados[0]
    cambios = [op for op in difflib.SequenceMatcher(None, esperado, fd, autojunk=False).get_opcodes() if op[0] != "equal"]
    partes = ["order only"] if collections.Counter(esperado) == collections.Counter(fd) else []
    for _, i1, i2, j1, j2 in cambios[:3]:
        partes.append("expected %r, read %r" % (" ".join(esperado[i1:i2])[:60], " ".join(fd[j1:j2])[:60]))
    return "; ".join(partes)


def letras_con_caja(pdf, pagina, carpeta):
    """The page's drawn characters as `mutool draw -F stext` gives them: (character, x, y of its
    origin, box (x0, y0, x1, y1) of its quad, size)."""
    destino = os.path.join(carpeta, "stext-cajas.xml")
    correr(["mutool", "draw", "-F", "stext", "-o", destino, pdf, str(pagina + 1)])
    try:
        arbol = ET.parse(destino)
    except (ET.ParseError, FileNotFoundError):
        return []
    letras = []
    for fuente in arbol.iter("font"):
        tamano = float(fuente.get("size", "0"))
        for c in fuente.iter("char"):
            q = [float(v) for v in c.get("quad", "0 0 0 0 0 0 0 0").split()]
            caja = (min(q[0::2]), min(q[1::2]), max(q[0::2]), max(q[1::2]))
            letras.append((c.get("c", ""), float(c.get("x", "0")), float(c.get("y", "0")), caja, tamano))
    return letras


def alrededor(bloque, abajo):
    """The block's rectangle grown by `abajo` points downwards, where a longer text may go."""
    r = bloque["rect"]
    return {"x0": r["x0"], "y0": r["y0"], "x1": r["x1"], "y1": r["y1"] + abajo}


def interlinea(bloque):
    bases = [l["base"] for l in bloque["lineas"]]
    if len(bases) > 1:
        return (bases[-1] - bases[0]) / (len(bases) - 1)
    return bloque.get("interlineado") or 1.2 * bloque["tamano"]


def sobre_la_linea(letra, linea):
    """The letter stands on the line: inside its rectangle and on its baseline (a neighbour line's
    letters reach into the rectangle's margin)."""
    alto = linea["rect"]["y1"] - linea["rect"]["y0"]
    return dentro(letra[1], letra[2], linea["rect"], HOLGURA) and abs(letra[2] - linea["base"]) <= max(HOLGURA, 0.3 * alto)


def del_bloque(letra, bloque):
    return any(sobre_la_linea(letra, l) for l in bloque["lineas"])


def misma_letra(p, q):
    return p[0] == q[0] and abs(p[1] - q[1]) <= TOLERANCIA_LINEA and abs(p[2] - q[2]) <= TOLERANCIA_LINEA


def separar(antes, despues, bloque):
    """(the original's letters outside the block, the edited page's letters the block now draws):
    those the edited page draws near the block that are not the original's other letters."""
    otras = [l for l in antes if l[0].strip() and not del_bloque(l, bloque)]
    zona = alrededor(bloque, 6 * interlinea(bloque))
    cerca = [l for l in otras if zona["y0"] - 20 <= l[2] <= zona["y1"] + 20]
    nuevas = []
    for l in despues:
        if not l[0].strip() or not dentro(l[1], l[2], zona, 3 * HOLGURA):
            continue
        if any(misma_letra(l, o) for o in cerca):
            continue
        nuevas.append(l)
    return cerca, nuevas


def lineas_intactas(bloque, a):
    """The block's lines wholly before the change at `a` in its text."""
    intactas, pos = [], 0
    for linea in bloque["lineas"]:
        inicio = bloque["texto"].find(linea["texto"], pos)
        if inicio < 0 or inicio + len(linea["texto"]) > a:
            break
        intactas.append(linea)
        pos = inicio + len(linea["texto"])
    return intactas


def en_linea(letras, linea, bloque):
    alto = linea["rect"]["y1"] - linea["rect"]["y0"]
    r = bloque["rect"]
    return sorted((l for l in letras if l[0].strip() and abs(l[2] - linea["base"]) <= max(HOLGURA, 0.3 * alto)
                   and r["x0"] - 3 * HOLGURA <= l[1] <= r["x1"] + 3 * HOLGURA), key=lambda l: l[1])


def renglones(letras):
    """Letters grouped by baseline, top to bottom, each row left to right."""
    filas = []
    for l in sorted(letras, key=lambda l: l[2]):
        if filas and abs(filas[-1][-1][2] - l[2]) <= TOLERANCIA_BASE:
            filas[-1].append(l)
        else:
            filas.append([l])
    return [sorted(f, key=lambda l: l[1]) for f in filas]


def juzgar_interior(antes, despues, bloque, a, informe):
    """The judges that look inside the block: [(check, detail)], empty when the block is sound.
      intactas the lines wholly before the change keep every letter where it was (start and baseline);
      lineas   the rewritten lines sit on the block's baselines (or further down on its grid) and,
               unless centred or right-aligned, start where the line of that rank started (those
               after the first of a one-line list item where its text starts after the label);
      borde    no new letter passes the block's room: its sides, or the blank beside them inside
               the page's text margins and short of other text level with it;
      encima   no new letter lies over a letter of the page's other text;
      huecos   every word gap of the new lines is at least the narrowest the block had."""
    fallos = []
    for i, linea in enumerate(lineas_intactas(bloque, a)):
        # Within the line's own width: a line of the block may share its baseline (a list's bullet).
        eran = sorted((l for l in antes if l[0].strip() and sobre_la_linea(l, linea)), key=lambda l: l[1])
        son = sorted((l for l in despues if l[0].strip() and sobre_la_linea(l, linea)), key=lambda l: l[1])
        if len(eran) != len(son) or not all(misma_letra(p, q) for p, q in zip(eran, son)):
            mueve = ""
            if eran and son:
                mueve = " (starts x=%.2f, base %.2f; was x=%.2f, base %.2f)" % (son[0][1], son[0][2], eran[0][1], eran[0][2])
            fallos.append(("intactas", "untouched line %d %r redrawn%s" % (i + 1, linea["texto"][:40], mueve)))
            break
    otras, nuevas = separar(antes, despues, bloque)
    r = bloque["rect"]
    paso = interlinea(bloque)
    bases = [l["base"] for l in bloque["lineas"]]
    comienzos_antes = [min((l[1] for l in en_linea(antes, linea, bloque)), default=linea["rect"]["x0"])
                       for linea in bloque["lineas"]]
    # A one-line list item's wrapped lines hang where its text starts, after the label.
    rotulo = ROTULO.match(bloque["texto"]) if len(bloque["lineas"]) == 1 else None
    if rotulo:
        letras = sorted((l for l in en_linea(antes, bloque["lineas"][0], bloque) if l[0].strip()), key=lambda l: l[1])
        if len(letras) > len(rotulo.group(1)):
            comienzos_antes.append(letras[len(rotulo.group(1))][1])
    filas = renglones(nuevas)
    if not informe.get("reducidos"):  # a smaller text is judged as such, not by its grid
        for k, fila in enumerate(filas):
            y = fila[0][2]
            en_rejilla = any(abs(y - b) <= TOLERANCIA_BASE for b in bases) or (
                paso > 0 and y > bases[-1] and abs((y - bases[-1]) / paso - round((y - bases[-1]) / paso)) * paso <= TOLERANCIA_BASE)
            if not en_rejilla:
                fallos.append(("lineas", "new line %d on baseline %.2f, off the block's %s" % (
                    k + 1, y, ", ".join("%.2f" % b for b in bases[:4]))))
                break
            if bloque["alineacion"] in ("izquierda", "justificada"):
                # The first line keeps its indent; the others start where one of the block's other
                # lines started (a hanging indent, a paragraph's indent inside the block).
                validos = comienzos_antes[:1] if k == 0 else comienzos_antes[1:] or comienzos_antes
                if all(abs(fila[0][1] - x) > TOLERANCIA_SANGRIA for x in validos):
                    fallos.append(("lineas", "new line %d starts at x=%.2f, the block's line%s started at %s" % (
                        k + 1, fila[0][1], " 1" if k == 0 else "s", ", ".join("x=%.2f" % x for x in sorted(set(validos))[:4]))))
                    break
    izq, der = sitio_lateral(antes, bloque)
    fuera = [l for l in nuevas if l[3][2] > der + TOLERANCIA_BORDE or l[3][0] < izq - TOLERANCIA_BORDE]
    if fuera:
        fallos.append(("borde", "%d letters past the block's room (%r at x=%.1f..%.1f, block %.1f..%.1f, room %.1f..%.1f)" % (
            len(fuera), fuera[0][0], fuera[0][3][0], fuera[0][3][2], r["x0"], r["x1"], izq, der)))
    for l in nuevas:
        o = next((o for o in otras if solapan(l[3], o[3])), None)
        if o is not None:
            fallos.append(("encima", "%r at (%.1f, %.1f) over the page's %r at (%.1f, %.1f)" % (
                l[0], l[1], l[2], o[0], o[1], o[2])))
            break
    tamano = bloque["tamano"]
    eran = [hueco for linea in bloque["lineas"] for hueco in huecos(antes, linea["base"], r)]
    umbral = min(0.7 * min(eran), 0.15 * tamano) if eran else 0.15 * tamano
    for k, fila in enumerate(filas):
        estrechos = [h for h in huecos(despues, fila[0][2], r) if h < umbral]
        if estrechos:
            fallos.append(("huecos", "new line %d has a word gap of %.2f pt (the block's narrowest was %s)" % (
                k + 1, min(estrechos), "%.2f" % min(eran) if eran else "none")))
            break
    return fallos


def sitio_lateral(antes, bloque):
    """The span a block's new letters may reach sideways, as a reader takes a line grown into blank
    room: the block's own sides, or beyond them as far as the page's text margins (the span of all
    its text), short of the nearest other text level with the block's lines (a column or a cell
    beside it) by half the block's size."""
    r = bloque["rect"]
    letras = [l for l in antes if l[0].strip()]
    if not letras:
        return r["x0"], r["x1"]
    izq = min(l[3][0] for l in letras)
    der = max(l[3][2] for l in letras)
    medio = 0.5 * bloque["tamano"]
    for l in letras:
        caja = l[3]
        if caja[3] <= r["y0"] or caja[1] >= r["y1"] or del_bloque(l, bloque):
            continue
        if caja[0] >= r["x1"]:
            der = min(der, caja[0] - medio)
        elif caja[2] <= r["x0"]:
            izq = max(izq, caja[2] + medio)
    return min(izq, r["x0"]), max(der, r["x1"])


def solapan(p, q):
    ancho = min(p[2], q[2]) - max(p[0], q[0])
    alto = min(p[3], q[3]) - max(p[1], q[1])
    if ancho <= 0 or alto <= 0:
        return False
    menor = min((p[2] - p[0]) * (p[3] - p[1]), (q[2] - q[0]) * (q[3] - q[1]))
    return menor > 0 and ancho * alto > SOLAPE * menor


def huecos(letras, base, rect):
    """The widths of the word gaps on the baseline `base` inside `rect`'s width: between the
    letters on each side of a space the text layer reads."""
    fila = sorted((l for l in letras if abs(l[2] - base) <= TOLERANCIA_BASE
                   and rect["x0"] - 3 * HOLGURA <= l[1] <= rect["x1"] + 3 * HOLGURA), key=lambda l: l[1])
    salida = []
    for i in range(1, len(fila) - 1):
        if fila[i][0].strip() or not fila[i - 1][0].strip():
            continue
        j = i + 1
        while j < len(fila) and not fila[j][0].strip():
            j += 1
        if j < len(fila):
            salida.append(fila[j][3][0] - fila[i - 1][3][2])
    return salida


def zona_pixeles(rect, ancho, alto):
    x0, x1 = max(int(rect["x0"] * ESCALA), 0), min(int(rect["x1"] * ESCALA) + 1, ancho)
    y0, y1 = max(int(rect["y0"] * ESCALA), 0), min(int(rect["y1"] * ESCALA) + 1, alto)
    return x0, x1, y0, y1


def tinta(dibujado, rect, largo):
    """(dark pixels, rows holding a dark run of at least `largo` pixels) inside `rect`."""
    ancho, alto, datos = dibujado
    x0, x1, y0, y1 = zona_pixeles(rect, ancho, alto)
    oscuros, filas = 0, 0
    for y in range(y0, y1):
        fila = datos[y * ancho + x0:y * ancho + x1]
        marcados = bytes(1 if v < OSCURO else 0 for v in fila)
        oscuros += sum(marcados)
        if b"\x01" * largo in marcados:
            filas += 1
    return oscuros, filas


def barras(a, b, bloque):
    """Bars painted over the block: the edited drawing has rows of unbroken ink the original's
    block lacked, or far more ink than the original's block had."""
    zona = alrededor(bloque, 2 * interlinea(bloque))
    largo = int(max(3 * bloque["tamano"], 24) * ESCALA)
    oscuros_a, filas_a = tinta(a, zona, largo)
    oscuros_b, filas_b = tinta(b, zona, largo)
    area = max((zona["x1"] - zona["x0"]) * (zona["y1"] - zona["y0"]) * ESCALA * ESCALA, 1)
    if filas_b > filas_a + 2:
        return "%d pixel rows of unbroken ink in the block, the original had %d" % (filas_b, filas_a)
    if oscuros_b > 1.8 * oscuros_a + 0.03 * area:
        return "dark area %.1f %% of the block, the original's %.1f %%" % (100 * oscuros_b / area, 100 * oscuros_a / area)
    return None


def fuentes_de_otras(antes, despues, viejo, nuevo):
    """Words outside the change that lost their font or size: the words the change took away and
    brought are set aside, and a word a line break joins or splits anew counts as itself."""
    perdidas, ganadas = +(antes - despues), +(despues - antes)
    quitadas, puestas = cuenta_palabras(viejo), cuenta_palabras(nuevo)
    for cuenta, cambiadas in ((perdidas, quitadas), (ganadas, puestas)):
        for clave in list(cuenta):
            n = min(cuenta[clave], cambiadas[clave[0]])
            cuenta[clave] -= n
            cambiadas[clave[0]] -= n
    perdidas, ganadas = +perdidas, +ganadas
    for g in list(ganadas):
        for p in list(perdidas):
            resto = g[0][len(p[0]):] if g[0].startswith(p[0]) else None
            q = next((q for q in perdidas if resto and q[0] == resto and q != p and perdidas[q] > 0), None)
            if q is not None and perdidas[p] > 0 and ganadas[g] > 0:
                perdidas[p] -= 1
                perdidas[q] -= 1
                ganadas[g] -= 1
    return +perdidas


def reescribir_cambio(driver, id_doc, pdf, pagina, bloque, tipo, cambio, carpeta, qpdf_original):
    """One rewrite of more than one word: (failing checks as (check, detail), empty when clean;
    what was changed). The checks: editar, qpdf, texto (the page's words), orden (the text layer
    in reading order), fuente (the other words' fonts and sizes), the judges inside the block
    (`juzgar_interior`), barras and pixeles (outside the block)."""
    a, b, nuevo = cambio
    viejo = bloque["texto"][a:b]
    descripcion = "%r -> %r" % (viejo[:40], nuevo[:40])
    texto = bloque["texto"][:a] + nuevo + bloque["texto"][b:]
    r, destino = editar_bloque(driver, id_doc, pagina, bloque, texto, carpeta)
    if not r["ok"]:
        return [("editar", json.dumps(r["error"]))], descripcion
    q = qpdf_errores(destino)
    if q == 2 or (q == 3 and qpdf_original == 0):
        return [("qpdf", "exit %d" % q)], descripcion
    fallos = []
    if (r["valor"] or {}).get("reducidos"):
        fallos.append(("reducido", "set smaller: %s" % json.dumps(r["valor"]["reducidos"])[:80]))
    texto_antes, texto_despues = texto_pagina(pdf, pagina), texto_pagina(destino, pagina)
    fallo = texto_esperado_cambiado(texto_antes, texto_despues, viejo, nuevo)
    if fallo:
        fallos.append(("texto", fallo))
    fallo = orden_cambiado(texto_antes, texto_despues, bloque, a, b, nuevo)
    if fallo:
        fallos.append(("orden", fallo))
    perdidas = fuentes_de_otras(palabras_fuente(letras_stext(pdf, pagina, carpeta)),
                                palabras_fuente(letras_stext(destino, pagina, carpeta)), viejo, nuevo)
    if perdidas:
        fallos.append(("fuente", "lost %s" % list(perdidas)[:4]))
    fallos.extend(juzgar_dentro(pdf, destino, pagina, bloque, a, r["valor"] or {}, carpeta))
    return fallos, descripcion


def juzgar_dentro(pdf, destino, pagina, bloque, a, informe, carpeta):
    """The judges inside the block, bars and the pixels outside it."""
    antes = letras_con_caja(pdf, pagina, carpeta)
    fallos = juzgar_interior(antes, letras_con_caja(destino, pagina, carpeta), bloque, a, informe)
    dibujo_a, dibujo_b = dibujo(pdf, pagina, carpeta, "a"), dibujo(destino, pagina, carpeta, "b")
    if dibujo_a[:2] == dibujo_b[:2]:
        fallo = barras(dibujo_a, dibujo_b, bloque)
        if fallo:
            fallos.append(("barras", fallo))
    fuera = pixeles_fuera(pdf, destino, pagina, bloque["rect"], carpeta, (dibujo_a, dibujo_b), True,
                          sitio_lateral(antes, bloque))
    if fuera < 0 or fuera >= TOLERADOS:
        fallos.append(("pixeles", "%d pixels outside the block differ" % fuera))
    return fallos


def editar_bloque(driver, id_doc, pagina, bloque, texto, carpeta):
    """Saves the page with the block's text replaced, as the editing screen sends it: (answer, path)."""
    destino = os.path.join(carpeta, "editado.pdf")
    if os.path.exists(destino):
        os.remove(destino)
    ediciones = {"textos": [], "tapas": [], "marcas": [],
                 "bloques": [{"pagina": pagina, "indice": bloque["indice"], "rect": bloque["rect"], "texto": texto,
                              "estilo": estilo_de(bloque)}]}
    return driver.pedir("editar", {"id": id_doc, "ediciones": ediciones, "destino": destino}), destino


def repartidos(elegibles, cuantos):
    if len(elegibles) <= cuantos:
        return elegibles
    return [elegibles[(i * (len(elegibles) - 1)) // max(cuantos - 1, 1)] for i in range(cuantos)]


def medir_archivo(driver, pdf, paginas_texto, por_pagina, carpeta, guardar, estricta, plazo, tipos=("palabra",),
                  interior=False):
    total = numero_paginas(pdf)
    resultado = {"archivo": pdf, "productor": productor(pdf), "paginas": 0, "completas": 0, "lineas": 0,
                 "ofrecidas": 0, "horizontales": 0, "izquierda": 0, "giradas": 0, "derecha": 0, "reescrituras": 0, "logradas": 0, "perdidas": [],
                 "fallos": [], "sin_letras": [], "sin_tiempo": [], "tipos": {}, "retenidos": 0}
    abierto = driver.pedir("abrir_documento", {"ruta": pdf})
    if not abierto["ok"]:
        resultado["error"] = json.dumps(abierto["error"])
        return resultado
    id_doc = abierto["valor"]["id"]
    qpdf_original = qpdf_errores(pdf)
    for pagina in paginas_de(paginas_texto, total):
        lineas = lineas_pdftotext(pdf, pagina, carpeta)
        if not lineas:
            continue  # a page without text says nothing about blocks
        resultado["paginas"] += 1
        pendientes = []
        driver.plazo = PLAZO[0] = time.monotonic() + plazo if plazo else None
        try:
            completa = medir_pagina(driver, id_doc, pdf, pagina, lineas, por_pagina, carpeta, guardar, estricta,
                                    qpdf_original, resultado, pendientes, tipos, interior)
            if completa:
                resultado["completas"] += 1
        except SinTiempo as e:
            # The page fails whole: the rewrite under way and those still to come count as failing.
            resultado["sin_tiempo"].append({"pagina": pagina + 1, "paso": str(e)})
            for bloque, tipo, palabra in pendientes:
                resultado["tipos"].setdefault(tipo, {"reescrituras": 0, "logradas": 0})["reescrituras"] += 1
                if tipo == "palabra":
                    resultado["reescrituras"] += 1
                resultado["fallos"].append({"pagina": pagina + 1, "bloque": bloque["indice"], "palabra": palabra,
                                            "tipo": tipo, "control": "tiempo", "detalle": "the page took over %g s" % plazo,
                                            "tambien": [],
                                            "lineas": len(bloque["lineas"]), "texto": bloque["texto"][:80]})
            driver.plazo = PLAZO[0] = None
            driver.reiniciar()
            abierto = driver.pedir("abrir_documento", {"ruta": pdf})
            if not abierto["ok"]:
                resultado["error"] = json.dumps(abierto["error"])
                return resultado
            id_doc = abierto["valor"]["id"]
        finally:
            driver.plazo = PLAZO[0] = None
    driver.pedir("cerrar_documento", {"id": id_doc})
    return resultado


def medir_pagina(driver, id_doc, pdf, pagina, lineas, por_pagina, carpeta, guardar, estricta, qpdf_original,
                 resultado, pendientes, tipos=("palabra",), interior=False):
    """Measures one page into `resultado`; true when the page offers every line (and, on the strict
    measure, no block is offered with letters its font cannot write although the page draws them).
    Pages that offer every line but rotated ones, and every line but rotated and right-to-left
    ones, are counted here, on the same terms."""
    r = driver.pedir("bloques_texto", {"id": id_doc, "pagina": pagina})
    bloques = r["valor"] if r["ok"] else []
    resultado["retenidos"] += sum(1 for b in bloques if b.get("retenido") is not None)
    perdidas = [l for l in lineas if not ofrecida(l, bloques)]
    resultado["lineas"] += len(lineas)
    resultado["ofrecidas"] += len(lineas) - len(perdidas)
    giradas = [l for l in perdidas if any(g for _, _, _, g in l)]
    resultado["giradas"] += len(giradas)
    derecha = [l for l in lineas_derecha(lineas) if l in perdidas and l not in giradas]
    resultado["derecha"] += len(derecha)
    for l in perdidas:
        resultado["perdidas"].append({"pagina": pagina + 1, "linea": " ".join(w for w, _, _, _ in l)[:100],
                                      "girada": any(g for _, _, _, g in l), "derecha": l in derecha})
    completa, sin_giradas = not perdidas, len(perdidas) == len(giradas)
    sin_giradas_ni_derecha = len(perdidas) == len(giradas) + len(derecha)
    if estricta:
        letras = letras_stext(pdf, pagina, carpeta)
        for b in bloques:
            faltan = letras_que_faltan(letras, b)
            if faltan:
                completa = sin_giradas = sin_giradas_ni_derecha = False
                resultado["sin_letras"].append({"pagina": pagina + 1, "bloque": b["indice"], "fuente": b["fuente"],
                                                "faltan": faltan[:40], "disponibles": b["disponibles"][:40],
                                                "texto": b["texto"][:60]})
    hechos = []
    for tipo in tipos:
        elegidos = repartidos([b for b in bloques if cambio_de(b, tipo, estricta, 0)], por_pagina)
        for orden, b in enumerate(elegidos):
            hechos.append((tipo, b, cambio_de(b, tipo, estricta, orden)))
    pendientes.extend((b, tipo, b["texto"][c[0]:c[1]][:40]) for tipo, b, c in hechos)
    for tipo, bloque, cambio in hechos:
        if tipo == "palabra":
            fallos, palabra = reescribir(driver, id_doc, pdf, pagina, bloque, carpeta, qpdf_original, estricta,
                                         interior)
        else:
            fallos, palabra = reescribir_cambio(driver, id_doc, pdf, pagina, bloque, tipo, cambio, carpeta,
                                                qpdf_original)
        pendientes.pop(0)
        cuenta = resultado["tipos"].setdefault(tipo, {"reescrituras": 0, "logradas": 0})
        cuenta["reescrituras"] += 1
        if tipo == "palabra":
            resultado["reescrituras"] += 1
        if not fallos:
            cuenta["logradas"] += 1
            if tipo == "palabra":
                resultado["logradas"] += 1
            continue
        if guardar:
            nombre = "%s-p%d-b%d%s.pdf" % (os.path.basename(pdf)[:-4], pagina + 1, bloque["indice"],
                                           "" if tipo == "palabra" else "-" + tipo)
            if os.path.exists(os.path.join(carpeta, "editado.pdf")):
                shutil.copy(os.path.join(carpeta, "editado.pdf"), os.path.join(guardar, nombre))
        resultado["fallos"].append({"pagina": pagina + 1, "bloque": bloque["indice"], "palabra": palabra,
                                    "tipo": tipo, "control": fallos[0][0], "detalle": fallos[0][1][:300],
                                    "tambien": [c for c, _ in fallos[1:]],
                                    "lineas": len(bloque["lineas"]), "texto": bloque["texto"][:80]})
    # Counted only once the page is done in time, as `completa`.
    if sin_giradas:
        resultado["horizontales"] += 1
    if sin_giradas_ni_derecha:
        resultado["izquierda"] += 1
    return completa


def porcentaje(a, b):
    return 100.0 * a / b if b else 0.0


def productor_corto(r):
    """The producer a corpus file's name begins with (chromium-…, groff-…), else pdfinfo's."""
    nombre = os.path.basename(r["archivo"])
    return nombre.split("-", 1)[0] if "-" in nombre else r["productor"][:20]


def por_productor(resultados):
    grupos = collections.OrderedDict()
    for r in resultados:
        g = grupos.setdefault(productor_corto(r), collections.Counter())
        g["archivos"] += 1
        for k in ("paginas", "completas", "horizontales", "izquierda", "reescrituras", "logradas"):
            g[k] += r[k]
    print("%-14s %5s %17s %17s %17s %17s" % ("producer", "files", "complete pages", "but rotated", "but rotated, RTL",
                                              "clean rewrites"))
    for nombre, g in grupos.items():
        print("%-14s %5d %5d/%-4d %5.1f %% %5d/%-4d %5.1f %% %5d/%-4d %5.1f %% %5d/%-4d %5.1f %%" % (
            nombre, g["archivos"], g["completas"], g["paginas"], porcentaje(g["completas"], g["paginas"]),
            g["horizontales"], g["paginas"], porcentaje(g["horizontales"], g["paginas"]),
            g["izquierda"], g["paginas"], porcentaje(g["izquierda"], g["paginas"]),
            g["logradas"], g["reescrituras"], porcentaje(g["logradas"], g["reescrituras"])))
    print()


def por_tipo(resultados):
    """The clean share of each kind of rewrite, overall and per producer, when more than one word
    was rewritten."""
    tipos = [t for t in TIPOS if any(t in r["tipos"] for r in resultados)]
    if tipos == ["palabra"] or not tipos:
        return
    grupos = collections.OrderedDict()
    for r in resultados:
        for nombre in (productor_corto(r), "all"):
            g = grupos.setdefault(nombre, collections.Counter())
            for t, c in r["tipos"].items():
                g[t + " hechas"] += c["reescrituras"]
                g[t + " limpias"] += c["logradas"]
    grupos.move_to_end("all")
    print()
    print("%-14s" % "clean by kind" + "".join(" %20s" % NOMBRES_TIPO[t] for t in tipos))
    for nombre, g in grupos.items():
        print("%-14s" % nombre + "".join(" %5d/%-4d %7.1f %%" % (
            g[t + " limpias"], g[t + " hechas"], porcentaje(g[t + " limpias"], g[t + " hechas"])) for t in tipos))
    for t in tipos:
        clases = collections.Counter(f["control"] for r in resultados for f in r["fallos"] if f.get("tipo", "palabra") == t)
        print("%s failing by first check: %s" % (NOMBRES_TIPO[t], dict(clases.most_common())))


def informe(resultados, medida):
    print("measure: %s" % medida)
    pag = sum(r["paginas"] for r in resultados)
    com = sum(r["completas"] for r in resultados)
    lin = sum(r["lineas"] for r in resultados)
    ofr = sum(r["ofrecidas"] for r in resultados)
    ree = sum(r["reescrituras"] for r in resultados)
    log = sum(r["logradas"] for r in resultados)
    print("%-52s %-28s %9s %11s %11s" % ("file", "producer", "pages", "lines", "rewrites"))
    for r in resultados:
        print("%-52s %-28s %4d/%-4d %5d/%-5d %5d/%-5d%s" % (
            r["archivo"][-52:], r["productor"][:28], r["completas"], r["paginas"], r["ofrecidas"], r["lineas"],
            r["logradas"], r["reescrituras"], "  " + r["error"] if "error" in r else ""))
    print()
    print("pages offering every line: %d/%d (%.1f %%)" % (com, pag, porcentaje(com, pag)))
    hor = sum(r["horizontales"] for r in resultados)
    gir = sum(r["giradas"] for r in resultados)
    print("pages offering every line but rotated ones: %d/%d (%.1f %%)" % (hor, pag, porcentaje(hor, pag)))
    izq = sum(r["izquierda"] for r in resultados)
    der = sum(r["derecha"] for r in resultados)
    print("pages offering every line but rotated and right-to-left ones (both withheld on purpose): %d/%d (%.1f %%)" % (
        izq, pag, porcentaje(izq, pag)))
    print("lines offered: %d/%d (%.2f %%); of the lines not offered, %d rotated, %d right-to-left" % (
        ofr, lin, porcentaje(ofr, lin), gir, der))
    print("one-word rewrites changing that word only: %d/%d (%.1f %%)" % (log, ree, porcentaje(log, ree)))
    clases = collections.Counter(f["control"] for r in resultados for f in r["fallos"])
    print("failing rewrites by first failing check: %s" % dict(clases))
    todas = collections.Counter(c for r in resultados for f in r["fallos"] for c in [f["control"]] + f["tambien"])
    print("failing rewrites by each check they fail: %s" % dict(todas))
    print("blocks offered with letters their font draws but says it lacks: %d; pages out of time: %d" % (
        sum(len(r["sin_letras"]) for r in resultados), sum(len(r["sin_tiempo"]) for r in resultados)))
    print("blocks listed as withheld (never rewritten; their lines count as offered): %d" % sum(
        r.get("retenidos", 0) for r in resultados))
    por_tipo(resultados)
    print()
    por_productor(resultados)
    for r in resultados:
        for p in r["sin_tiempo"]:
            print("page out of time  %s p.%d during %s" % (os.path.basename(r["archivo"]), p["pagina"], p["paso"]))
        for s in r["sin_letras"]:
            print("block lacks drawn letters  %s p.%d block %d (%s) lacks %r, offers %r: %s" % (
                os.path.basename(r["archivo"]), s["pagina"], s["bloque"], s["fuente"], s["faltan"], s["disponibles"],
                s["texto"]))
    for r in resultados:
        for p in r["perdidas"]:
            print("line not offered  %s p.%d%s: %s" % (
                os.path.basename(r["archivo"]), p["pagina"],
                " (rotated)" if p["girada"] else " (right-to-left)" if p.get("derecha") else "", p["linea"]))
    for r in resultados:
        for f in r["fallos"]:
            print("rewrite fails %-7s %s%s p.%d block %d (%d lines) %r: %s%s | %s" % (
                f["control"], "" if f.get("tipo", "palabra") == "palabra" else f["tipo"] + " ",
                os.path.basename(r["archivo"]), f["pagina"], f["bloque"], f["lineas"], f["palabra"],
                f["detalle"], " (also %s)" % ", ".join(f["tambien"]) if f["tambien"] else "", f["texto"]))


# The documents of the corpus this machine can make itself: LibreOffice exports of Word files
# python-docx writes (headings, a table, bold and italic runs, lists, a two-column part), each in
# one named font, and Ghostscript's PDFs of manual pages groff sets in PostScript.
FUENTES_CORPUS = ["DejaVu Serif", "Liberation Serif", "Noto Serif", "Noto Sans", "Liberation Sans"]
DOCX_CORPUS = r"""
import random, sys, docx
from docx.shared import Pt
from docx.enum.section import WD_SECTION
from docx.oxml.ns import qn
from docx.oxml import OxmlElement
random.seed(7)
fuente = sys.argv[2]
palabras = ("the office reads every paragraph with care while people write letters about budgets meetings "
            "travel weather gardens rivers music history science markets schools bridges harbour").split()
def frase(n):
    s = " ".join(random.choice(palabras) for _ in range(n))
    return s[0].upper() + s[1:] + "."
def parrafo(d, frases=5, estilos=False):
    p = d.add_paragraph()
    for i in range(frases):
        r = p.add_run(frase(random.randint(8, 16)) + " ")
        if estilos and i % 3 == 1: r.bold = True
        if estilos and i % 3 == 2: r.italic = True
def columnas(seccion, n):
    cols = seccion._sectPr.xpath("./w:cols")
    c = cols[0] if cols else OxmlElement("w:cols")
    if not cols: seccion._sectPr.append(c)
    c.set(qn("w:num"), str(n))
d = docx.Document()
for nombre in ["Normal", "Heading 1", "Heading 2", "List Bullet", "List Number"]:
    st = d.styles[nombre]; st.font.name = fuente
    st.element.rPr.rFonts.set(qn("w:eastAsia"), fuente)
d.styles["Normal"].font.size = Pt(11)
d.add_heading("Report on " + fuente, 1)
for _ in range(3): parrafo(d)
d.add_heading("Mixed styles", 2)
for _ in range(2): parrafo(d, 6, True)
d.add_heading("Lists", 2)
for _ in range(4): d.add_paragraph(frase(12), style="List Bullet")
for _ in range(3): d.add_paragraph(frase(9), style="List Number")
d.add_heading("A table", 2)
t = d.add_table(rows=5, cols=4); t.style = "Table Grid"
for i, fila in enumerate(t.rows):
    for j, celda in enumerate(fila.cells):
        celda.text = ("Heading %d" % j) if i == 0 else " ".join(random.choice(palabras) for _ in range(random.randint(1, 6)))
parrafo(d)
s = d.add_section(WD_SECTION.CONTINUOUS); columnas(s, 2)
d.add_heading("Two columns", 2)
for _ in range(6): parrafo(d, 4)
s = d.add_section(WD_SECTION.CONTINUOUS); columnas(s, 1)
for _ in range(4): parrafo(d, 6)
d.save(sys.argv[1])
"""


# Pages that exercise what a reader notices after an edit: first-line and hanging indents,
# indented code, letter-spaced titles, small capitals, ligatures, right-to-left lines, a vertical
# margin line, and (through the browser's URW fonts) Type 3 fonts. One HTML serves every HTML engine.
HTML_CORPUS = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>%(titulo)s</title><style>
body { font-family: %(fuente)s; font-size: 11pt; margin: 2.2cm 2.5cm; line-height: 1.35; }
h1 { letter-spacing: 0.25em; font-size: 18pt; text-transform: uppercase; }
.sc { font-variant: small-caps; }
p.sangria { text-indent: 2em; text-align: justify; }
p.colgante { padding-left: 3em; text-indent: -3em; }
pre { margin-left: 2em; font-family: 'DejaVu Sans Mono', monospace; font-size: 9.5pt; }
.rtl { direction: rtl; text-align: right; }
.borrador { position: absolute; left: 0.6cm; top: 9cm; transform: rotate(-90deg); transform-origin: left top;
            font-size: 20pt; letter-spacing: 0.4em; color: #888; }
figcaption { margin-left: 1.5em; font-style: italic; font-size: 9.5pt; }
</style></head><body>
<div class="borrador">DRAFT</div>
<h1>Submissions</h1>
<p class="sc">Office of the harbour board, annual summary</p>
%(parrafos)s
<pre>
def difficult_office(budget):
    for meeting in budget.meetings:
        if meeting.finished:
            yield meeting.summary
</pre>
<figure><figcaption>Figure 1. The office finished its official filing.</figcaption></figure>
<p class="colgante">Reference one: Harbour Board, The efficient office and its difficult budget, second edition, printed for the schools of the river valley.</p>
<p class="colgante">Reference two: River Council, Bridges and markets, a survey of gardens and weather in the flat country beside the harbour.</p>
<p class="rtl" lang="he" dir="rtl">הוועדה סיימה את התקציב של הנמל בשבוע שעבר.</p>
<p class="rtl" lang="ar" dir="rtl">أنهت اللجنة ميزانية الميناء في الأسبوع الماضي.</p>
%(parrafos2)s
</body></html>
"""
PALABRAS_CORPUS = ("the office reads every paragraph with care while people write letters about budgets meetings "
                   "travel weather gardens rivers music history science markets schools bridges harbour "
                   "official difficult finished efficient").split()
FUENTES_HTML = ["P052", "C059", "'Nimbus Sans'", "'DejaVu Serif'", "'Liberation Sans'"]


def frases_corpus(azar, n, palabras=8):
    s = []
    for _ in range(n):
        f = " ".join(azar.choice(PALABRAS_CORPUS) for _ in range(azar.randint(palabras, palabras * 2)))
        s.append(f[0].upper() + f[1:] + ".")
    return " ".join(s)


def html_corpus(carpeta, fuente, semilla):
    azar = random.Random(semilla)
    texto = HTML_CORPUS % {
        "titulo": "Corpus " + fuente, "fuente": fuente + ", serif",
        "parrafos": "\n".join('<p class="sangria">%s</p>' % frases_corpus(azar, 4) for _ in range(3)),
        "parrafos2": "\n".join('<p class="sangria">%s</p>' % frases_corpus(azar, 5) for _ in range(4))}
    nombre = os.path.join(carpeta, "pagina-%d.html" % semilla)
    with open(nombre, "w") as f:
        f.write(texto)
    return nombre


REPORTLAB_CORPUS = r"""
import random, sys
from reportlab.lib.pagesizes import A4
from reportlab.lib.styles import getSampleStyleSheet, ParagraphStyle
from reportlab.platypus import SimpleDocTemplate, Paragraph, Preformatted, Spacer, Table
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
random.seed(int(sys.argv[3]))
palabras = sys.argv[4].split()
def frase(n):
    s = " ".join(random.choice(palabras) for _ in range(n)); return s[0].upper() + s[1:] + "."
fuente = sys.argv[2]
if fuente.endswith(".ttf"):
    pdfmetrics.registerFont(TTFont("Propia", fuente)); fuente = "Propia"
st = getSampleStyleSheet()
cuerpo = ParagraphStyle("c", parent=st["BodyText"], fontName=fuente, fontSize=10.5, leading=14, firstLineIndent=18)
colgante = ParagraphStyle("h", parent=cuerpo, firstLineIndent=-24, leftIndent=24)
codigo = ParagraphStyle("p", parent=st["Code"], leftIndent=28, fontSize=9)
def margen(c, d):
    c.saveState(); c.setFont("Helvetica-Bold", 22); c.setFillGray(0.6)
    c.translate(30, 300); c.rotate(90); c.drawString(0, 0, "DRAFT")
    c.restoreState()
    c.saveState(); t = c.beginText(72, 800); t.setFont(fuente, 16); t.setCharSpace(4)
    t.textLine("ANNUAL SUBMISSIONS"); c.drawText(t); c.restoreState()
d = SimpleDocTemplate(sys.argv[1], pagesize=A4, topMargin=90)
h = [Paragraph(frase(6), ParagraphStyle("t", parent=cuerpo, fontSize=15, leading=19, firstLineIndent=0))]
for _ in range(3): h.append(Paragraph(frase(14) + " " + frase(12) + " " + frase(16), cuerpo))
h.append(Preformatted("def office(budget):\n    for meeting in budget:\n        if meeting.finished:\n            yield meeting", codigo))
for _ in range(3): h.append(Paragraph(frase(10) + " " + frase(14), colgante))
h.append(Table([[frase(2), frase(3)], [frase(3), frase(2)]]))
for _ in range(5): h.append(Paragraph(frase(14) + " " + frase(12) + " " + frase(16), cuerpo))
d.build(h, onFirstPage=margen, onLaterPages=margen)
"""

CAIRO_CORPUS = r"""
import random, sys, cairo
random.seed(int(sys.argv[3]))
palabras = sys.argv[4].split()
s = cairo.PDFSurface(sys.argv[1], 595, 842); c = cairo.Context(s)
c.select_font_face(sys.argv[2], cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
for pagina in range(2):
    c.set_font_size(18); x = 72
    for letra in "SUBMISSIONS":   # a letter-spaced title, one glyph at a time
        c.move_to(x, 80); c.show_text(letra); x += c.text_extents(letra).x_advance + 5
    c.set_font_size(10.5); y = 120
    for parrafo in range(6):
        linea, lineas = "", []
        for _ in range(70):
            w = random.choice(palabras)
            if c.text_extents(linea + " " + w).x_advance > 430: lineas.append(linea); linea = w
            else: linea = (linea + " " + w).strip()
        lineas.append(linea)
        for i, l in enumerate(lineas):
            c.move_to(72 + (20 if i == 0 else 0) + (24 if parrafo == 4 and i > 0 else 0), y); c.show_text(l); y += 14
        y += 8
    c.save(); c.move_to(40, 500); c.rotate(-1.5708); c.set_font_size(20); c.show_text("DRAFT"); c.restore()
    c.show_page()
s.finish()
"""

SVG_CORPUS = """<svg xmlns="http://www.w3.org/2000/svg" width="595pt" height="842pt" viewBox="0 0 595 842">
<rect width="595" height="842" fill="white"/>
<text x="72" y="80" font-family="DejaVu Serif" font-size="18" letter-spacing="4">SUBMISSIONS</text>
%s
<text x="30" y="500" font-family="DejaVu Sans" font-size="20" transform="rotate(-90 30 500)">DRAFT</text>
</svg>
"""

GROFF_CORPUS = r""".TL
The office and its difficult budget
.AU
Harbour Board
.PP
%s
.PP
%s
.IP "First item" 12
%s
.IP "Second" 12
%s
.LP
.ti 4n
%s
.DS I 4n
.ft CW
def office(budget):
    for meeting in budget:
        yield meeting
.ft
.DE
.PP
%s
"""


def falta(programa, que):
    if shutil.which(programa) is None:
        print("medir-edicion: %s is not installed, no %s documents" % (programa, que), file=sys.stderr)
        return True
    return False


def anotar(hechos, pdf):
    if os.path.exists(pdf) and os.path.getsize(pdf) > 0:
        hechos.append(pdf)
    else:
        print("medir-edicion: %s was not made" % pdf, file=sys.stderr)


def guion(carpeta, nombre, texto):
    ruta = os.path.join(carpeta, nombre)  # never a module's own name (docx.py), which would hide it
    with open(ruta, "w") as f:
        f.write(texto)
    return ruta


def perfil_office(carpeta):
    return "-env:UserInstallation=file://" + os.path.join(carpeta, "perfil")


def hacer_corpus(carpeta):
    """Writes the corpus documents into `carpeta` and returns their paths."""
    os.makedirs(carpeta, exist_ok=True)
    carpeta = os.path.abspath(carpeta)
    hechos = []
    if not falta("soffice", "LibreOffice"):
        script = guion(carpeta, "hacer_docx.py", DOCX_CORPUS)
        for fuente in FUENTES_CORPUS:
            docx = os.path.join(carpeta, "lo-" + fuente.replace(" ", "") + ".docx")
            if correr(["/usr/bin/python3", script, docx, fuente]).returncode != 0:
                continue
            correr(["soffice", perfil_office(carpeta), "--headless", "--convert-to", "pdf", "--outdir", carpeta, docx])
            anotar(hechos, docx[:-5] + ".pdf")
    for pagina in ("bash", "tar", "ls"):
        fuente = "/usr/share/man/man1/%s.1.gz" % pagina
        if not os.path.exists(fuente) or falta("ps2pdf", "Ghostscript"):
            continue
        ps = os.path.join(carpeta, pagina + ".ps")
        with open(ps, "wb") as salida:
            zcat = subprocess.Popen(["zcat", fuente], stdout=subprocess.PIPE)
            subprocess.run(["groff", "-man", "-Tps"], stdin=zcat.stdout, stdout=salida, stderr=subprocess.DEVNULL)
            zcat.wait()
        pdf = os.path.join(carpeta, "gs-" + pagina + ".pdf")
        if correr(["ps2pdf", ps, pdf]).returncode == 0:
            hechos.append(pdf)
    return hechos


def hacer_corpus_nuevo(carpeta):
    """The corpus of the producers measured later, made in `carpeta`: HTML engines, report
    generators, cairo, groff, enscript, LibreOffice Calc and Impress, and the manuals other Debian
    packages ship. A producer this machine lacks is named on stderr and left out."""
    os.makedirs(carpeta, exist_ok=True)
    carpeta = os.path.abspath(carpeta)
    hechos = []
    azar = random.Random(59)
    hecho = lambda pdf: anotar(hechos, pdf)
    paginas_html = [(f.strip("'").replace(" ", ""), html_corpus(carpeta, f, i)) for i, f in enumerate(FUENTES_HTML)]
    navegador = next((n for n in ("chromium", "chromium-browser", "google-chrome") if shutil.which(n)), None)
    if navegador is None:
        print("medir-edicion: chromium is not installed, no browser documents", file=sys.stderr)
    else:
        for nombre, html in paginas_html:
            pdf = os.path.join(carpeta, "chromium-%s.pdf" % nombre)
            correr([navegador, "--headless", "--no-sandbox", "--disable-gpu", "--no-pdf-header-footer",
                    "--print-to-pdf=" + pdf, "file://" + html])
            hecho(pdf)
    if not falta("wkhtmltopdf", "wkhtmltopdf"):
        for nombre, html in paginas_html[:3]:
            pdf = os.path.join(carpeta, "wkhtmltopdf-%s.pdf" % nombre)
            correr(["wkhtmltopdf", "-q", "--enable-local-file-access", html, pdf])
            hecho(pdf)
    if not falta("weasyprint", "WeasyPrint"):
        for nombre, html in paginas_html[:3]:
            pdf = os.path.join(carpeta, "weasyprint-%s.pdf" % nombre)
            correr(["weasyprint", html, pdf])
            hecho(pdf)
    # Report generators and cairo, each through a small Python program run once per font.
    for modulo, paquete, prefijo, programa, fuentes in (
            ("reportlab", "python3-reportlab", "reportlab", REPORTLAB_CORPUS,
             ["Times-Roman", "Helvetica", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"]),
            ("cairo", "python3-cairo", "cairo", CAIRO_CORPUS, ["DejaVu Serif", "Nimbus Roman", "Liberation Sans"])):
        if correr(["/usr/bin/python3", "-c", "import " + modulo]).returncode != 0:
            print("medir-edicion: %s is not installed, no %s documents" % (paquete, modulo), file=sys.stderr)
            continue
        script = guion(carpeta, "hacer_%s.py" % modulo, programa)
        for i, fuente in enumerate(fuentes):
            nombre = os.path.basename(fuente).replace(".ttf", "").replace(" ", "")
            pdf = os.path.join(carpeta, "%s-%s.pdf" % (prefijo, nombre))
            correr(["/usr/bin/python3", script, pdf, fuente, str(i), " ".join(PALABRAS_CORPUS)])
            hecho(pdf)
    if not falta("rsvg-convert", "rsvg-convert"):
        lineas = []
        for i in range(24):
            f = frases_corpus(azar, 1, 6)[:70]
            x = 72 + (20 if i % 6 == 0 else 0) + (24 if i % 6 > 3 else 0)
            lineas.append('<text x="%d" y="%d" font-family="DejaVu Serif" font-size="11">%s</text>' % (x, 120 + 16 * i, f))
        svg = guion(carpeta, "rsvg.svg", SVG_CORPUS % "\n".join(lineas))
        pdf = os.path.join(carpeta, "cairo-rsvg.pdf")
        correr(["rsvg-convert", "-f", "pdf", "-o", pdf, svg])
        hecho(pdf)
    if shutil.which("gropdf"):
        ms = guion(carpeta, "groff.ms", GROFF_CORPUS % tuple(frases_corpus(azar, 3) for _ in range(6)))
        for nombre, orden in (("groff-ms.pdf", ["groff", "-ms", "-Tpdf", ms]),
                              ("groff-ls.pdf", ["sh", "-c", "zcat /usr/share/man/man1/ls.1.gz | groff -man -Tpdf"])):
            pdf = os.path.join(carpeta, nombre)
            with open(pdf, "wb") as salida:
                subprocess.run(orden, stdout=salida, stderr=subprocess.DEVNULL)
            hecho(pdf)
    else:
        print("medir-edicion: groff -Tpdf is not available, no groff documents", file=sys.stderr)
    if not falta("enscript", "enscript") and not falta("ps2pdf", "enscript"):
        for nombre, fuente in (("enscript-codigo", "/usr/lib/python3.11/textwrap.py"),
                               ("enscript-texto", "/usr/share/common-licenses/GPL-3")):
            ps = os.path.join(carpeta, nombre + ".ps")
            correr(["enscript", "-q", "-B", "-p", ps, fuente])
            pdf = os.path.join(carpeta, nombre + ".pdf")
            correr(["ps2pdf", ps, pdf])
            hecho(pdf)
    if not falta("soffice", "LibreOffice Calc and Impress"):
        csv = guion(carpeta, "calc.csv", "\n".join(",".join('"%s"' % frases_corpus(azar, 1, 2)[:40] for _ in range(4))
                                           for _ in range(40)) + "\n")
        correr(["soffice", perfil_office(carpeta), "--headless", "--convert-to", "pdf", "--outdir", carpeta, csv])
        os.replace(os.path.join(carpeta, "calc.pdf"), os.path.join(carpeta, "lo-calc.pdf")) \
            if os.path.exists(os.path.join(carpeta, "calc.pdf")) else None
        hecho(os.path.join(carpeta, "lo-calc.pdf"))
        marcos = []
        for i in range(3):
            marcos.append('<draw:page draw:name="p%d"><draw:frame svg:x="2cm" svg:y="1.5cm" svg:width="24cm" '
                          'svg:height="3cm"><draw:text-box><text:p>%s</text:p></draw:text-box></draw:frame>'
                          '<draw:frame svg:x="2cm" svg:y="5cm" svg:width="24cm" svg:height="12cm"><draw:text-box>%s'
                          '</draw:text-box></draw:frame></draw:page>' % (
                              i, frases_corpus(azar, 1, 3),
                              "".join("<text:p>%s</text:p>" % frases_corpus(azar, 1, 6) for _ in range(5))))
        fodp = guion(carpeta, "impress.fodp", FODP_CORPUS % "".join(marcos))
        correr(["soffice", perfil_office(carpeta), "--headless", "--convert-to", "pdf", "--outdir", carpeta, fodp])
        os.replace(os.path.join(carpeta, "impress.pdf"), os.path.join(carpeta, "lo-impress.pdf")) \
            if os.path.exists(os.path.join(carpeta, "impress.pdf")) else None
        hecho(os.path.join(carpeta, "lo-impress.pdf"))
    for nombre, fuente in (("debian-fontconfig", "/usr/share/doc/fontconfig/fontconfig-user.pdf.gz"),
                           ("debian-libtasn1", "/usr/share/doc/libtasn1-doc/libtasn1.pdf"),
                           ("debian-mime", "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"),
                           ("debian-nettle", "/usr/share/doc/nettle-dev/nettle.pdf.gz")):
        if not os.path.exists(fuente):
            print("medir-edicion: %s is missing (its package is not installed)" % fuente, file=sys.stderr)
            continue
        pdf = os.path.join(carpeta, nombre + ".pdf")
        with open(pdf, "wb") as salida:
            subprocess.run(["zcat", "-f", fuente], stdout=salida)
        hecho(pdf)
    return hechos


FODP_CORPUS = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2"
 office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:body><office:presentation>%s</office:presentation></office:body></office:document>
"""


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--comandos", default=os.path.join(RAIZ, "build-bench", "bin", "kiv-pdf-comandos"),
                   help="the driver to measure (default: the Release tree's)")
    p.add_argument("--por-pagina", type=int, default=2, help="rewrites of each kind per page (default 2)")
    p.add_argument("--guardar", help="keep each failing rewrite's saved file in this folder")
    p.add_argument("--medida", choices=("estricta", "antigua"), default="estricta",
                   help="estricta (default) also judges the changed word's font and size, each line's start, the "
                        "text layer as read and the letters blocks are offered with; antigua is the earlier measure")
    p.add_argument("--plazo", type=float, default=120, help="seconds a page may take before it counts as failing "
                   "(default 120; 0: no limit)")
    p.add_argument("--tipos", default="palabra",
                   help="the rewrites to make, comma-separated: palabra (one word reversed, the default), frase "
                        "(three words of a line replaced by a phrase about 40 %% longer of the block's own letters), "
                        "oracion (one sentence of the block deleted); --por-pagina of each kind")
    p.add_argument("--interior", action="store_true",
                   help="also judge one-word rewrites inside the block, as phrases and deleted sentences always are: "
                        "untouched lines, the new lines' baselines and starts, the block's sides, letters over "
                        "other text, word gaps and bars")
    p.add_argument("--salida", help="also write every result as JSON to this file")
    p.add_argument("--corpus", metavar="DIR",
                   help="make the LibreOffice and Ghostscript documents in DIR, print their paths and stop")
    p.add_argument("--corpus-nuevo", metavar="DIR",
                   help="make the documents of the other producers (HTML engines, ReportLab, cairo, groff, "
                        "enscript, LibreOffice Calc and Impress, Debian manuals) in DIR, print their paths and stop")
    p.add_argument("pdfs", nargs="*", metavar="PDF[:PAGES]")
    a = p.parse_args()
    if a.corpus or a.corpus_nuevo:
        for pdf in hacer_corpus(a.corpus) if a.corpus else hacer_corpus_nuevo(a.corpus_nuevo):
            print(pdf)
        return
    if not a.pdfs:
        p.error("no PDF to measure")
    tipos = tuple(t for t in a.tipos.split(",") if t)
    if not tipos or any(t not in TIPOS for t in tipos):
        p.error("--tipos takes %s" % ", ".join(TIPOS))
    for herramienta in ("pdftotext", "pdfinfo", "mutool", "qpdf"):
        if shutil.which(herramienta) is None:
            sys.exit("medir-edicion: %s is not installed" % herramienta)
    if not os.access(a.comandos, os.X_OK):
        sys.exit("medir-edicion: no driver at %s (build the kiv-pdf-comandos target)" % a.comandos)
    if a.guardar:
        os.makedirs(a.guardar, exist_ok=True)
    resultados = []
    with tempfile.TemporaryDirectory(prefix="kiv-medir-") as carpeta:
        driver = Driver(a.comandos)
        try:
            for argumento in a.pdfs:
                pdf, _, paginas = argumento.partition(":")
                if not os.path.exists(pdf):
                    print("medir-edicion: %s is missing, left out" % pdf, file=sys.stderr)
                    continue
                resultados.append(medir_archivo(driver, os.path.abspath(pdf), paginas, a.por_pagina, carpeta, a.guardar,
                                                a.medida == "estricta", a.plazo, tipos, a.interior))
                print("measured %s" % pdf, file=sys.stderr)
        finally:
            driver.cerrar()
    if a.salida:
        with open(a.salida, "w") as f:
            json.dump(resultados, f, indent=1, ensure_ascii=False)
    informe(resultados, a.medida)


if __name__ == "__main__":
    main()
