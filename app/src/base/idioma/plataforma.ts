// The platform some texts and features depend on, and what the page may offer on it.

export type Plataforma = "windows" | "macos" | "linux";

export interface Capacidades {
  /** Printing through the `imprimir` command instead of the web view. */
  imprimirNativo: boolean;
  /** Key-ring identities offered for digital signing. */
  llavero: boolean;
  /** HEIC and HEIF pictures accepted for conversion to PDF. */
  heic: boolean;
  /** Extensions offered when choosing a PKCS#11 module; empty means no filter. */
  extensionesPkcs11: string[];
}

const nombres: readonly string[] = ["macos", "windows", "linux"];

/** A candidate that names a platform exactly wins; otherwise the user agent decides. */
export function detectarPlataforma(candidato: unknown, agenteUsuario: string): Plataforma {
  if (typeof candidato === "string" && nombres.includes(candidato)) return candidato as Plataforma;
  if (agenteUsuario.includes("Windows")) return "windows";
  if (agenteUsuario.includes("Macintosh") || agenteUsuario.includes("Mac OS X")) return "macos";
  if (agenteUsuario.includes("Linux") || agenteUsuario.includes("X11")) return "linux";
  return "macos";
}

/** Every platform but macOS takes the "@pc" texts and the Ctrl/Shift key names. */
export const esPc = (plataforma: Plataforma) => plataforma !== "macos";

export function capacidades(plataforma: Plataforma): Capacidades {
  switch (plataforma) {
    case "macos":
      return { imprimirNativo: true, llavero: true, heic: true, extensionesPkcs11: ["dylib", "so"] };
    case "windows":
      return { imprimirNativo: false, llavero: false, heic: false, extensionesPkcs11: ["dll"] };
    case "linux":
      // GTK's print dialog with the document's own pages, which printers and "Print to File" keep as text.
      return { imprimirNativo: true, llavero: false, heic: false, extensionesPkcs11: [] };
  }
}
