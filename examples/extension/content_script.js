// Content script of the example extension: the bridge between a page and the
// service worker. The page posts
//   window.postMessage({ tipo: "orvo-pedido", id, mensagem }, location.origin)
// where mensagem is the agent's message ({ command_id, command_type, token,
// protocolo }); the bridge posts back, to the page's own origin,
//   { tipo: "orvo-resposta", id, ok: true, resposta }   the agent's reply
//   { tipo: "orvo-resposta", id, ok: false, erro }      the browser's or the
//                                                       extension's error text
// It also marks the page (data-orvo-extensao on <html>) so the page can tell
// that the extension is there.

(() => {
  const origin = window.location.origin;
  document.documentElement.dataset.orvoExtensao = chrome.runtime.getManifest().version;

  window.addEventListener("message", (event) => {
    // Only the page itself: not other frames, not other origins.
    if (event.source !== window || event.origin !== origin) return;
    const pedido = event.data;
    if (!pedido || pedido.tipo !== "orvo-pedido" || typeof pedido.id !== "string") return;

    const responder = (resultado) =>
      window.postMessage({ tipo: "orvo-resposta", id: pedido.id, ...resultado }, origin);
    chrome.runtime.sendMessage({ mensagem: pedido.mensagem }).then(
      (resultado) => responder(resultado || { ok: false, erro: "Sem resposta da extensão" }),
      (erro) => responder({ ok: false, erro: String((erro && erro.message) || erro) }),
    );
  });
})();
