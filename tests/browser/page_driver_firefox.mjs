// Drives Firefox ESR with the example extension for browser_test.py, through
// Firefox's own remote protocol (WebDriver BiDi): the extension is installed
// as a temporary add-on (webExtension.install), so it needs no signature and
// no policy file, and Firefox runs headless.
//
// Usage: node page_driver_firefox.mjs CONFIG.json
// CONFIG: {firefox, extensionDir, profileDir, env, pageUrl}. The line
// protocol on stdin and stdout is page_driver.mjs's (comando, iniciar,
// esperar, botao, abrir, captura, fim), but for mensagem_da_extensao, which
// needs a page of the extension itself, plus
//   {"acao": "recarregar_extensao"}
//       uninstalls the add-on (its ports close, so Firefox ends the agents it
//       started), installs it again and opens the page afresh:
//       {"extensionId"}
// Browser console lines and Firefox's own output go to stderr.

import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";
import { createRequire } from "node:module";

// playwright-core's copy of the ws package: the WebSocket client of every
// Node version the test runs on.
const require = createRequire(import.meta.url);
const { ws: WebSocket } = require("playwright-core/lib/utilsBundle");

const config = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const REPLY_TIMEOUT_MS = 90_000;

// Quiet, fast start on a fresh profile: no first-run pages, no updates, no
// network of its own.
fs.mkdirSync(config.profileDir, { recursive: true });
fs.writeFileSync(
  path.join(config.profileDir, "user.js"),
  [
    'user_pref("browser.shell.checkDefaultBrowser", false);',
    'user_pref("browser.startup.homepage_override.mstone", "ignore");',
    'user_pref("browser.aboutwelcome.enabled", false);',
    'user_pref("datareporting.policy.dataSubmissionEnabled", false);',
    'user_pref("app.update.enabled", false);',
    'user_pref("extensions.update.enabled", false);',
    'user_pref("browser.safebrowsing.malware.enabled", false);',
    'user_pref("browser.safebrowsing.phishing.enabled", false);',
    'user_pref("network.captive-portal-service.enabled", false);',
    'user_pref("network.connectivity-service.enabled", false);',
    'user_pref("browser.newtabpage.enabled", false);',
    "",
  ].join("\n"),
);

function log(origem, text) {
  process.stderr.write(`[${origem}] ${text}\n`);
}

const firefox = spawn(
  config.firefox,
  ["--headless", "--no-remote", "--profile", config.profileDir, "--remote-debugging-port", "0"],
  { env: config.env, stdio: ["ignore", "pipe", "pipe"] },
);
firefox.stdout.on("data", (d) => log("firefox", String(d).trimEnd()));
const endpoint = await new Promise((resolve, reject) => {
  let seen = "";
  const timer = setTimeout(() => reject(new Error(`Firefox did not open its remote port: ${seen}`)), 60_000);
  firefox.on("exit", (code) => reject(new Error(`Firefox exited (${code}): ${seen}`)));
  firefox.stderr.on("data", (d) => {
    const text = String(d);
    log("firefox", text.trimEnd());
    seen += text;
    const m = seen.match(/WebDriver BiDi listening on (ws:\/\/\S+)/);
    if (m) {
      clearTimeout(timer);
      resolve(m[1]);
    }
  });
});

const socket = new WebSocket(`${endpoint}/session`);
await new Promise((resolve, reject) => {
  socket.once("open", resolve);
  socket.once("error", reject);
});
let lastId = 0;
const waiting = new Map();
socket.on("message", (data) => {
  const message = JSON.parse(String(data));
  if (message.type === "event") {
    if (message.method === "log.entryAdded") log("página", message.params.text);
    return;
  }
  const pending = waiting.get(message.id);
  if (!pending) return;
  waiting.delete(message.id);
  if (message.type === "error") pending.reject(new Error(`${message.error}: ${message.message}`));
  else pending.resolve(message.result);
});

function send(method, params = {}) {
  return new Promise((resolve, reject) => {
    const id = ++lastId;
    waiting.set(id, { resolve, reject });
    socket.send(JSON.stringify({ id, method, params }));
  });
}

await send("session.new", { capabilities: { alwaysMatch: { acceptInsecureCerts: false } } });
await send("session.subscribe", { events: ["log.entryAdded"] });

async function installExtension() {
  const { extension } = await send("webExtension.install", {
    extensionData: { type: "path", path: config.extensionDir },
  });
  return extension;
}
let extensionId = await installExtension();

const { contexts } = await send("browsingContext.getTree", {});
const tab = contexts[0].context;

async function navigate(context, url) {
  await send("browsingContext.navigate", { context, url, wait: "complete" });
}

// Runs fn(arg) in the page and returns its result, passed through JSON.
async function inPage(context, fn, arg) {
  const result = await send("script.evaluate", {
    expression: `(async () => JSON.stringify(await (${fn.toString()})(${JSON.stringify(arg ?? null)})))()`,
    target: { context },
    awaitPromise: true,
    resultOwnership: "none",
  });
  if (result.type === "exception") throw new Error(`page: ${result.exceptionDetails.text}`);
  const value = result.result.value;
  return value === undefined ? undefined : JSON.parse(value);
}

async function until(context, fn, arg, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (await inPage(context, fn, arg)) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The extension's content script marks the page once it has run.
async function openPage(context, url) {
  await navigate(context, url);
  await until(context, () => document.readyState === "complete", null, 30_000, "the page");
}
await openPage(tab, config.pageUrl);
await until(tab, () => Boolean(document.documentElement.dataset.orvoExtensao), null, 30_000, "the extension");

async function iniciar({ botao, campos = {}, duplo = false }) {
  return inPage(
    tab,
    ({ botao, campos, duplo }) => {
      for (const [id, valor] of Object.entries(campos)) document.getElementById(id).value = valor;
      const antes = document.querySelectorAll("#respostas > li").length;
      const el = document.getElementById(botao);
      // A click as the user makes it; a double click is two of them and a dblclick.
      const clicar = (detail) => el.dispatchEvent(new MouseEvent("click", { bubbles: true, detail }));
      clicar(1);
      if (duplo) {
        clicar(2);
        el.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, detail: 2 }));
      }
      const itens = document.querySelectorAll("#respostas > li");
      if (itens.length <= antes) throw new Error("no reply item was added");
      return { commandId: itens[0].dataset.commandId, desabilitado: el.disabled, novos: itens.length - antes };
    },
    { botao, campos, duplo },
  );
}

async function esperar({ commandId }) {
  await until(
    tab,
    (id) => {
      const li = [...document.querySelectorAll("#respostas > li")].find((e) => e.dataset.commandId === id);
      return Boolean(li) && li.dataset.estado !== "aguardando";
    },
    commandId,
    REPLY_TIMEOUT_MS,
    `the reply to ${commandId}`,
  );
  return inPage(
    tab,
    (id) => {
      const li = [...document.querySelectorAll("#respostas > li")].find((e) => e.dataset.commandId === id);
      return {
        commandId: li.dataset.commandId,
        estado: li.dataset.estado,
        resposta: li.dataset.resposta ? JSON.parse(li.dataset.resposta) : null,
        erro: li.dataset.erro ?? null,
        mostrado: li.innerText,
      };
    },
    commandId,
  );
}

async function comando(pedido) {
  const { commandId } = await iniciar(pedido);
  return esperar({ commandId });
}

async function botao({ botao }) {
  return inPage(tab, (id) => ({ desabilitado: document.getElementById(id).disabled }), botao);
}

async function abrir({ url }) {
  const { context } = await send("browsingContext.create", { type: "tab" });
  try {
    await openPage(context, url);
    // Give the content script its chance to mark the page.
    await new Promise((r) => setTimeout(r, 500));
    return inPage(context, () => ({
      marcador: document.documentElement.dataset.orvoExtensao ?? null,
      aviso: document.getElementById("extensao").innerText,
    }));
  } finally {
    await send("browsingContext.close", { context });
  }
}

// Uninstalling the add-on closes its ports: Firefox then ends the agents it
// started. Installed again, with the page opened afresh.
async function recarregarExtensao() {
  await send("webExtension.uninstall", { extension: extensionId });
  extensionId = await installExtension();
  await openPage(tab, config.pageUrl);
  await until(tab, () => Boolean(document.documentElement.dataset.orvoExtensao), null, 30_000, "the extension");
  return { extensionId };
}

async function captura({ caminho }) {
  const { data } = await send("browsingContext.captureScreenshot", { context: tab, origin: "document" });
  fs.writeFileSync(caminho, Buffer.from(data, "base64"));
  return { caminho };
}

const acoes = {
  comando,
  iniciar,
  esperar,
  botao,
  abrir,
  recarregar_extensao: recarregarExtensao,
  captura,
};

const write = (obj) => process.stdout.write(JSON.stringify(obj) + "\n");
write({ pronto: true, extensionId, pagina: config.pageUrl });

for await (const line of readline.createInterface({ input: process.stdin })) {
  if (!line.trim()) continue;
  const pedido = JSON.parse(line);
  if (pedido.acao === "fim") break;
  try {
    const acao = acoes[pedido.acao];
    if (!acao) throw new Error(`ação desconhecida: ${pedido.acao}`);
    write(await acao(pedido));
  } catch (e) {
    write({ falha: String((e && e.stack) || e) });
  }
}
try {
  await send("session.end", {});
} catch {
  // Firefox may close the connection first.
}
firefox.kill("SIGTERM");
await new Promise((resolve) => {
  const timer = setTimeout(() => {
    firefox.kill("SIGKILL");
    resolve();
  }, 10_000);
  firefox.on("exit", () => {
    clearTimeout(timer);
    resolve();
  });
});
process.exit(0);
