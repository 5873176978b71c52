// Service worker of the example extension: the only part that talks to the
// agent. A content script hands it a page's message; it checks where the
// message comes from, starts the agent with chrome.runtime.sendNativeMessage
// (one agent process per message) and answers with the agent's reply or the
// browser's error text.

const HOST_NAME = "native.app.orvo";

// Origins whose pages may reach the agent. "scheme://host:*" allows any port
// of that host (local examples); every other entry is one exact origin.
// The content_scripts "matches" of manifest.json name the same hosts.
const ALLOWED_ORIGINS = [
  "https://rh.example",
  "http://127.0.0.1:*",
  "http://localhost:*",
];

// Returns the origin of the page that sent a message, or "" when unknown.
function senderOrigin(sender) {
  if (typeof sender.origin === "string" && sender.origin !== "null") return sender.origin;
  try {
    return new URL(sender.url).origin;
  } catch {
    return "";
  }
}

function originAllowed(origin) {
  let url;
  try {
    url = new URL(origin);
  } catch {
    return false;
  }
  return ALLOWED_ORIGINS.some((entry) => {
    if (entry.endsWith(":*")) return `${url.protocol}//${url.hostname}` === entry.slice(0, -2);
    return url.origin === entry;
  });
}

chrome.runtime.onMessage.addListener((request, sender, sendResponse) => {
  // Only this extension's content scripts, in a tab, for a page of a listed
  // origin. The manifest injects the content script on the listed hosts
  // only; this check is the one that counts, whatever sends the message.
  const origin = senderOrigin(sender);
  if (sender.id !== chrome.runtime.id || !sender.tab || !originAllowed(origin)) {
    sendResponse({ ok: false, erro: `Origem não permitida: ${origin || "desconhecida"}` });
    return false;
  }
  const mensagem = request && request.mensagem;
  if (!mensagem || typeof mensagem !== "object" || typeof mensagem.command_type !== "string") {
    sendResponse({ ok: false, erro: "Mensagem sem command_type" });
    return false;
  }
  chrome.runtime.sendNativeMessage(HOST_NAME, mensagem).then(
    (resposta) => sendResponse({ ok: true, resposta }),
    (erro) => sendResponse({ ok: false, erro: String((erro && erro.message) || erro) }),
  );
  return true; // the answer comes later
});
