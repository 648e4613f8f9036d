#!/usr/bin/python3
"""Editing measured on real pages, through the window-less driver and independent tools.

    scripts/medir-edicion.py [--comandos BIN] [--por-pagina N] [--guardar DIR] [--salida FILE.json] PDF[:PAGES] ...
    scripts/medir-edicion.py --corpus DIR   (makes LibreOffice and Ghostscript documents to measure)

PAGES is a list of 1-based pages and ranges ("1-60,75"); without it every page is read.

For each page it asks the driver for the page's blocks ("bloques_texto") and checks them against the
lines `pdftotext -bbox-layout` finds: a line is offered when the middle of each of its words lies in
a line of some block. Then for up to N blocks of the page (spread over the page) it makes a
one-word rewrite as the editing screen sends it (the block's own style, its text with one word of
four letters or more replaced by the same letters reversed), saves the page with "editar" and checks
the result, stopping at the first check that fails:
  editar  the command answers the edit;
  qpdf    `qpdf --check` finds no error (nor a warning the original lacked);
  texto   the page's words (`pdftotext`) are the original's with that one word changed;
  fuente  every other word keeps its font and size (`mutool draw -F stext`);
  pixeles the page drawn by `mutool draw` is the same outside the block.
The summary gives the shares per file and overall, the lines not offered and the failing rewrites.

It drives the back end the way the editing screen does, through the same commands and their JSON,
so what it measures is what a user gets; a Release tree's driver (build-bench) keeps it quick.
"""

import argparse
import collections
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata
import xml.etree.ElementTree as ET

RAIZ = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HOLGURA = 1.5  # points around a block's line that still hold a word's middle
MARGEN_PIXELES = 3.0  # points around the block the drawing may change (antialiased edges)
ESCALA = 2.0  # drawing resolution in pixels per point
UMBRAL_GRIS = 48  # a pixel differs when its grey level moves more than this
TOLERADOS = 8  # differing pixels outside the block below this count as rounding


class Driver:
    """One kiv-pdf-comandos process; each request waits for its answer before the next."""

    def __init__(self, binario):
        self.proceso = subprocess.Popen([binario], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.n = 0

    def pedir(self, cmd, args):
        self.n += 1
        self.proceso.stdin.write(json.dumps({"n": self.n, "cmd": cmd, "args": args}) + "\n")
        self.proceso.stdin.flush()
        while True:
            linea = self.proceso.stdout.readline()
            if not linea:
                raise RuntimeError("the driver ended while %s was asked" % cmd)
            respuesta = json.loads(linea)
            if respuesta.get("n") == self.n and "ok" in respuesta:
                return respuesta

    def cerrar(self):
        self.proceso.stdin.close()
        self.proceso.wait()


def correr(argumentos):
    return subprocess.run(argumentos, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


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
        palabras = []
        for w in linea.iter(ns + "word"):
            texto = (w.text or "").strip()
            if not texto:
                continue
            x0, x1, y0, y1 = (float(w.get(k)) for k in ("xMin", "xMax", "yMin", "yMax"))
            palabras.append((texto, (x0 + x1) / 2, (y0 + y1) / 2, len(texto) >= 3 and y1 - y0 > 1.5 * (x1 - x0)))
        if palabras:
            lineas.append(palabras)
    return lineas


def dentro(x, y, rect, holgura):
    return (rect["x0"] - holgura <= x <= rect["x1"] + holgura and rect["y0"] - holgura <= y <= rect["y1"] + holgura)


def ofrecida(linea, bloques):
    return all(any(dentro(x, y, l["rect"], HOLGURA) for b in bloques for l in b["lineas"]) for _, x, y, _ in linea)


def palabra_candidata(bloque):
    """The first word of four letters or more the block's font can write reversed: (start, word)."""
    disponibles = bloque.get("disponibles")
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


def palabras_texto(pdf, pagina):
    # pdftotext gives a ligature glyph as its one character (U+FB01 for "fi"), which the editor
    # reads as its letters: both are counted as letters.
    salida = correr(["pdftotext", "-f", str(pagina + 1), "-l", str(pagina + 1), pdf, "-"]).stdout
    return collections.Counter(re.findall(r"\w+", unicodedata.normalize("NFKC", salida)))


def palabras_fuente(pdf, pagina, carpeta):
    """Every word the page draws with its fonts and size: a Counter of (word, fonts, size)."""
    destino = os.path.join(carpeta, "stext.xml")
    correr(["mutool", "draw", "-F", "stext", "-o", destino, pdf, str(pagina + 1)])
    try:
        arbol = ET.parse(destino)
    except (ET.ParseError, FileNotFoundError):
        return collections.Counter()
    cuenta = collections.Counter()
    for linea in arbol.iter("line"):
        letras = []
        for fuente in linea.iter("font"):
            nombre = re.sub(r"^[A-Z]{6}\+", "", fuente.get("name", ""))
            tamano = round(float(fuente.get("size", "0")), 1)
            for c in fuente.iter("char"):
                letras.append((c.get("c", ""), nombre, tamano))
        palabra, fuentes, tamano = "", set(), 0.0
        for c, nombre, t in letras + [(" ", "", 0)]:
            if re.fullmatch(r"\w", c):
                palabra += c
                fuentes.add(nombre)
                tamano = t
            else:
                if palabra:
                    cuenta[(palabra, tuple(sorted(fuentes)), tamano)] += 1
                palabra, fuentes = "", set()
    return cuenta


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


def pixeles_fuera(original, editado, pagina, rect, carpeta):
    """Pixels outside the block (with its margin) that differ between the two drawings."""
    a = dibujo(original, pagina, carpeta, "a")
    b = dibujo(editado, pagina, carpeta, "b")
    if a[:2] != b[:2]:
        return -1
    ancho, alto = a[:2]
    x0, x1 = int((rect["x0"] - MARGEN_PIXELES) * ESCALA), int((rect["x1"] + MARGEN_PIXELES) * ESCALA) + 1
    y0, y1 = int((rect["y0"] - MARGEN_PIXELES) * ESCALA), int((rect["y1"] + MARGEN_PIXELES) * ESCALA) + 1
    distintos = 0
    for y in range(alto):
        fila_a, fila_b = a[2][y * ancho:(y + 1) * ancho], b[2][y * ancho:(y + 1) * ancho]
        if fila_a == fila_b:
            continue
        for x in range(ancho):
            if y0 <= y < y1 and x0 <= x < x1:
                continue
            if abs(fila_a[x] - fila_b[x]) > UMBRAL_GRIS:
                distintos += 1
    return distintos


def qpdf_errores(pdf):
    # qpdf --check: 0 clean, 3 warnings only, 2 errors.
    return correr(["qpdf", "--check", pdf]).returncode


def reescribir(driver, id_doc, pdf, pagina, bloque, carpeta, qpdf_original):
    """One one-word rewrite of the block: (first failing check or None, detail)."""
    inicio, palabra = palabra_candidata(bloque)
    nueva = palabra[::-1]
    texto = bloque["texto"][:inicio] + nueva + bloque["texto"][inicio + len(palabra):]
    destino = os.path.join(carpeta, "editado.pdf")
    if os.path.exists(destino):
        os.remove(destino)
    ediciones = {"textos": [], "tapas": [], "marcas": [],
                 "bloques": [{"pagina": pagina, "indice": bloque["indice"], "rect": bloque["rect"], "texto": texto,
                              "estilo": estilo_de(bloque)}]}
    r = driver.pedir("editar", {"id": id_doc, "ediciones": ediciones, "destino": destino})
    if not r["ok"]:
        return "editar", json.dumps(r["error"]), palabra
    q = qpdf_errores(destino)
    if q == 2 or (q == 3 and qpdf_original == 0):
        return "qpdf", "exit %d" % q, palabra
    esperado = palabras_texto(pdf, pagina)
    obtenido = palabras_texto(destino, pagina)
    esperado[palabra] -= 1
    esperado[nueva] += 1
    faltan = +(esperado - obtenido)
    sobran = +(obtenido - esperado)
    if faltan or sobran:
        return "texto", "missing %s, extra %s" % (dict(list(faltan.items())[:6]), dict(list(sobran.items())[:6])), palabra
    antes = palabras_fuente(pdf, pagina, carpeta)
    despues = palabras_fuente(destino, pagina, carpeta)
    perdidas, ganadas = cambio_de_fuentes(antes, despues, palabra, nueva, bloque)
    if perdidas:
        return "fuente", "lost %s, now %s" % (list(perdidas)[:4], list(ganadas)[:4]), palabra
    fuera = pixeles_fuera(pdf, destino, pagina, bloque["rect"], carpeta)
    if fuera < 0 or fuera >= TOLERADOS:
        return "pixeles", "%d pixels outside the block differ" % fuera, palabra
    return None, "", palabra


def repartidos(elegibles, cuantos):
    if len(elegibles) <= cuantos:
        return elegibles
    return [elegibles[(i * (len(elegibles) - 1)) // max(cuantos - 1, 1)] for i in range(cuantos)]


def medir_archivo(driver, pdf, paginas_texto, por_pagina, carpeta, guardar):
    total = numero_paginas(pdf)
    abierto = driver.pedir("abrir_documento", {"ruta": pdf})
    resultado = {"archivo": pdf, "productor": productor(pdf), "paginas": 0, "completas": 0, "lineas": 0,
                 "ofrecidas": 0, "horizontales": 0, "giradas": 0, "reescrituras": 0, "logradas": 0, "perdidas": [], "fallos": []}
    if not abierto["ok"]:
        resultado["error"] = json.dumps(abierto["error"])
        return resultado
    id_doc = abierto["valor"]["id"]
    qpdf_original = qpdf_errores(pdf)
    for pagina in paginas_de(paginas_texto, total):
        lineas = lineas_pdftotext(pdf, pagina, carpeta)
        if not lineas:
            continue  # a page without text says nothing about blocks
        r = driver.pedir("bloques_texto", {"id": id_doc, "pagina": pagina})
        bloques = r["valor"] if r["ok"] else []
        resultado["paginas"] += 1
        perdidas = [l for l in lineas if not ofrecida(l, bloques)]
        resultado["lineas"] += len(lineas)
        resultado["ofrecidas"] += len(lineas) - len(perdidas)
        giradas = [l for l in perdidas if any(g for _, _, _, g in l)]
        resultado["giradas"] += len(giradas)
        if not perdidas:
            resultado["completas"] += 1
        if len(perdidas) == len(giradas):
            resultado["horizontales"] += 1
        for l in perdidas:
            resultado["perdidas"].append({"pagina": pagina + 1, "linea": " ".join(w for w, _, _, _ in l)[:100],
                                          "girada": any(g for _, _, _, g in l)})
        elegibles = [b for b in bloques if palabra_candidata(b)]
        for bloque in repartidos(elegibles, por_pagina):
            fallo, detalle, palabra = reescribir(driver, id_doc, pdf, pagina, bloque, carpeta, qpdf_original)
            resultado["reescrituras"] += 1
            if fallo is None:
                resultado["logradas"] += 1
            else:
                if guardar:
                    nombre = "%s-p%d-b%d.pdf" % (os.path.basename(pdf)[:-4], pagina + 1, bloque["indice"])
                    if os.path.exists(os.path.join(carpeta, "editado.pdf")):
                        shutil.copy(os.path.join(carpeta, "editado.pdf"), os.path.join(guardar, nombre))
                resultado["fallos"].append({"pagina": pagina + 1, "bloque": bloque["indice"], "palabra": palabra,
                                            "control": fallo, "detalle": detalle[:300],
                                            "lineas": len(bloque["lineas"]), "texto": bloque["texto"][:80]})
    driver.pedir("cerrar_documento", {"id": id_doc})
    return resultado


def porcentaje(a, b):
    return 100.0 * a / b if b else 0.0


def informe(resultados):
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
    print("lines offered: %d/%d (%.2f %%); of the lines not offered, %d rotated" % (ofr, lin, porcentaje(ofr, lin), gir))
    print("one-word rewrites changing that word only: %d/%d (%.1f %%)" % (log, ree, porcentaje(log, ree)))
    clases = collections.Counter(f["control"] for r in resultados for f in r["fallos"])
    print("failing rewrites by first failing check: %s" % dict(clases))
    print()
    for r in resultados:
        for p in r["perdidas"]:
            print("line not offered  %s p.%d%s: %s" % (os.path.basename(r["archivo"]), p["pagina"],
                                                      " (rotated)" if p["girada"] else "", p["linea"]))
    for r in resultados:
        for f in r["fallos"]:
            print("rewrite fails %-7s %s p.%d block %d (%d lines) %r: %s | %s" % (
                f["control"], os.path.basename(r["archivo"]), f["pagina"], f["bloque"], f["lineas"], f["palabra"],
                f["detalle"], f["texto"]))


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


def hacer_corpus(carpeta):
    """Writes the corpus documents into `carpeta` and returns their paths."""
    os.makedirs(carpeta, exist_ok=True)
    hechos = []
    script = os.path.join(carpeta, "hacer_docx.py")  # not docx.py, which would hide python-docx
    with open(script, "w") as f:
        f.write(DOCX_CORPUS)
    for fuente in FUENTES_CORPUS:
        docx = os.path.join(carpeta, "lo-" + fuente.replace(" ", "") + ".docx")
        if correr(["/usr/bin/python3", script, docx, fuente]).returncode != 0:
            continue
        correr(["soffice", "-env:UserInstallation=file://" + os.path.join(carpeta, "perfil"), "--headless",
                "--convert-to", "pdf", "--outdir", carpeta, docx])
        if os.path.exists(docx[:-5] + ".pdf"):
            hechos.append(docx[:-5] + ".pdf")
    for pagina in ("bash", "tar", "ls"):
        fuente = "/usr/share/man/man1/%s.1.gz" % pagina
        if not os.path.exists(fuente):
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


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--comandos", default=os.path.join(RAIZ, "build-bench", "bin", "kiv-pdf-comandos"),
                   help="the driver to measure (default: the Release tree's)")
    p.add_argument("--por-pagina", type=int, default=2, help="one-word rewrites per page (default 2)")
    p.add_argument("--guardar", help="keep each failing rewrite's saved file in this folder")
    p.add_argument("--salida", help="also write every result as JSON to this file")
    p.add_argument("--corpus", metavar="DIR",
                   help="make the LibreOffice and Ghostscript documents in DIR, print their paths and stop")
    p.add_argument("pdfs", nargs="*", metavar="PDF[:PAGES]")
    a = p.parse_args()
    if a.corpus:
        for pdf in hacer_corpus(a.corpus):
            print(pdf)
        return
    if not a.pdfs:
        p.error("no PDF to measure")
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
                resultados.append(medir_archivo(driver, os.path.abspath(pdf), paginas, a.por_pagina, carpeta, a.guardar))
                print("measured %s" % pdf, file=sys.stderr)
        finally:
            driver.cerrar()
    if a.salida:
        with open(a.salida, "w") as f:
            json.dump(resultados, f, indent=1, ensure_ascii=False)
    informe(resultados)


if __name__ == "__main__":
    main()
