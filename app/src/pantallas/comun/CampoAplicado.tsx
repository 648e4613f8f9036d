// A text field of a properties bar whose value takes effect only when the user is done typing.
import { useEffect, useState } from "preact/hooks";

/** A field that applies its text on Enter or on leaving it, and otherwise shows the value again. */
export function CampoAplicado({
  valor,
  etiqueta,
  aplicar,
  clase,
}: {
  valor: string;
  etiqueta: string;
  aplicar: (texto: string) => void;
  clase: string;
}) {
  const [texto, setTexto] = useState(valor);
  useEffect(() => setTexto(valor), [valor]);
  const terminar = () => {
    aplicar(texto);
    setTexto(valor);
  };
  return (
    <input
      class={clase}
      type="text"
      inputMode="decimal"
      aria-label={etiqueta}
      value={texto}
      onInput={(e) => setTexto(e.currentTarget.value)}
      onBlur={terminar}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          terminar();
        }
      }}
    />
  );
}
