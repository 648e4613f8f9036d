// Stand-in for the interface's build until app/dist exists: says so, nothing more.
const raiz = document.getElementById("raiz");
const titulo = document.createElement("h1");
titulo.textContent = "Kiv PDF";
const aviso = document.createElement("p");
aviso.textContent = "La interfaz todavía no está construida (app/dist).";
raiz.append(titulo, aviso);
