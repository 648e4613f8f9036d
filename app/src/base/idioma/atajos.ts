// Shortcut glyphs written as on a Mac keyboard, rewritten into the key names of pc platforms.

// A run of Option and Shift glyphs, Command, an optional hyphen and one optional character that is not blank.
const conComando = /([⌥⇧]*)⌘-?(\S?)/gu;
const conMayuscula = /⇧-?(\S?)/gu;

export function atajosPc(texto: string): string {
  return texto
    .replace(
      conComando,
      (_todo, mods: string, tecla: string) =>
        "Ctrl" + (mods.includes("⌥") ? "+Alt" : "") + (mods.includes("⇧") ? "+Shift" : "") + (tecla ? "+" + tecla : ""),
    )
    .replace(conMayuscula, (_todo, tecla: string) => "Shift" + (tecla ? "+" + tecla : ""));
}
