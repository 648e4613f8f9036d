// The module script of the page: its style sheet, and the interface rendered into "raiz".
import { iniciarPagina } from "./pagina";
import "./estilo.css";

const raiz = document.getElementById("raiz");
if (raiz) void iniciarPagina(raiz);
