// The root of the interface: the window's column, into which the frame's bars and body go.
export function Aplicacion() {
  return (
    <div class="app">
      <main class="cuerpo" />
    </div>
  );
}
