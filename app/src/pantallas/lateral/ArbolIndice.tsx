// The document's outline as a tree; every entry starts collapsed.
import { useState } from "preact/hooks";
import type { EntradaIndice } from "../../base/cliente/tipos";

interface PropsArbol {
  items: readonly EntradaIndice[];
  onIr: (pagina: number) => void;
}

export function EntradaArbol({ item, onIr }: { item: EntradaIndice; onIr: (pagina: number) => void }) {
  const [abierta, setAbierta] = useState(false);
  const conHijos = item.children.length > 0;
  const { page } = item;
  return (
    <li role="treeitem" aria-expanded={conHijos ? abierta : undefined}>
      <div class="indice-fila">
        {conHijos ? (
          <button
            type="button"
            class="indice-plegar"
            aria-hidden="true"
            tabIndex={-1}
            onClick={() => setAbierta(!abierta)}
          >
            {abierta ? "▾" : "▸"}
          </button>
        ) : (
          <span class="indice-espacio" />
        )}
        <button
          type="button"
          class="indice-titulo"
          disabled={page === null}
          onClick={() => {
            if (page !== null) onIr(page);
          }}
          onKeyDown={(e) => {
            if (!conHijos) return;
            if (e.key === "ArrowRight") setAbierta(true);
            else if (e.key === "ArrowLeft") setAbierta(false);
          }}
        >
          {item.title}
        </button>
      </div>
      {conHijos && abierta && (
        <ul role="group">
          {item.children.map((hijo, i) => (
            <EntradaArbol key={i} item={hijo} onIr={onIr} />
          ))}
        </ul>
      )}
    </li>
  );
}

export function ArbolIndice({ items, onIr }: PropsArbol) {
  return (
    <ul class="indice" role="tree">
      {items.map((item, i) => (
        <EntradaArbol key={i} item={item} onIr={onIr} />
      ))}
    </ul>
  );
}
