// The example page: sends one of the agent's four commands per button through
// the extension's bridge (window.postMessage, see the extension's
// content_script.js) and lists the replies, newest first.
//
// Each reply is an <li> with data-command-id, data-estado ("aguardando",
// "sucesso", "falha" or "erro") and, once answered, data-resposta holding the
// agent's reply as JSON, or data-erro holding the browser's error text.
//
// A button stays disabled while its command runs, so a double click starts
// one agent, not two.

(() => {
  // Longer descriptions are shown as their start and end; the whole text
  // stays in data-resposta.
  const MAX_DESCRICAO = 600;
  const FIM_DESCRICAO = 240;

  const $ = (id) => document.getElementById(id);
  const pendentes = new Map(); // request id -> {li, botao}
  let sequencia = 0;

  function extensaoPresente() {
    return Boolean(document.documentElement.dataset.orvoExtensao);
  }

  function mostrarExtensao() {
    const aviso = $("extensao");
    if (extensaoPresente()) {
      aviso.textContent = `Extensão ${document.documentElement.dataset.orvoExtensao} conectada (${location.origin})`;
      aviso.className = "aviso ok";
    } else {
      aviso.textContent = "Extensão do agente não encontrada nesta página.";
      aviso.className = "aviso falha";
    }
  }

  function novoCommandId() {
    const aleatorio = crypto.getRandomValues(new Uint32Array(1))[0].toString(16).padStart(8, "0");
    return `pagina-${Date.now()}-${aleatorio}`;
  }

  function texto(tag, classe, conteudo) {
    const el = document.createElement(tag);
    if (classe) el.className = classe;
    el.textContent = conteudo;
    return el;
  }

  function item(commandType, commandId) {
    const li = document.createElement("li");
    li.dataset.commandId = commandId;
    li.dataset.commandType = commandType;
    li.dataset.estado = "aguardando";
    const titulo = texto("div", "titulo", "");
    titulo.append(texto("strong", "", commandType), texto("code", "", commandId),
                  texto("span", "estado", "aguardando o agente…"));
    li.append(titulo);
    $("respostas").prepend(li);
    return li;
  }

  function mostrarResposta(li, resultado) {
    const estado = li.querySelector(".estado");
    if (!resultado.ok) {
      li.dataset.estado = "erro";
      li.dataset.erro = resultado.erro;
      estado.textContent = "erro";
      li.append(texto("pre", "", resultado.erro));
      return;
    }
    const r = resultado.resposta || {};
    li.dataset.estado = r.success ? "sucesso" : "falha";
    li.dataset.resposta = JSON.stringify(r);
    estado.textContent = r.success ? "sucesso" : "falha";
    li.append(texto("div", "mensagem", r.message || ""));
    let descricao = String(r.description || "");
    if (descricao.length > MAX_DESCRICAO) {
      const omitidos = descricao.length - MAX_DESCRICAO;
      descricao = `${descricao.slice(0, MAX_DESCRICAO - FIM_DESCRICAO)}\n[… ${omitidos} de ` +
                  `${descricao.length} caracteres não mostrados …]\n${descricao.slice(-FIM_DESCRICAO)}`;
    }
    if (descricao) li.append(texto("pre", "", descricao));
  }

  function enviar(botao) {
    const commandType = botao.dataset.commandType;
    const mensagem = { command_type: commandType, token: $("token").value };
    if (commandType.startsWith("consultar_protocolo_")) {
      mensagem.command_id = novoCommandId();
      mensagem.protocolo = $("protocolo").value;
    } else if (commandType.startsWith("descompactar_sagres_validador_")) {
      // The agent downloads the file whose id is the command id.
      mensagem.command_id = $("arquivo").value;
      mensagem.protocolo = $("protocolo-sagres").value;
    } else {
      mensagem.command_id = novoCommandId();
    }
    const li = item(commandType, mensagem.command_id);
    if (!extensaoPresente()) {
      mostrarResposta(li, { ok: false, erro: "Extensão do agente não encontrada nesta página." });
      return;
    }
    const id = `pedido-${++sequencia}`;
    pendentes.set(id, { li, botao });
    botao.disabled = true;
    botao.setAttribute("aria-busy", "true");
    window.postMessage({ tipo: "orvo-pedido", id, mensagem }, location.origin);
  }

  window.addEventListener("message", (event) => {
    if (event.source !== window || event.origin !== location.origin) return;
    const dados = event.data;
    if (!dados || dados.tipo !== "orvo-resposta" || !pendentes.has(dados.id)) return;
    const { li, botao } = pendentes.get(dados.id);
    pendentes.delete(dados.id);
    botao.disabled = false;
    botao.removeAttribute("aria-busy");
    mostrarResposta(li, dados);
  });

  for (const botao of document.querySelectorAll("button[data-command-type]")) {
    botao.addEventListener("click", () => {
      if (!botao.disabled) enviar(botao);
    });
  }
  mostrarExtensao();
})();
