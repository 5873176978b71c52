// Drives Debian's Chromium with the example extension for browser_test.py.
//
// Usage: node page_driver.mjs CONFIG.json
// CONFIG: {chromium, extensionDir, userDataDir, env, pageUrl}. Chromium starts
// headless on a fresh profile with only the example extension, its
// environment set to env (the agent started by the extension inherits it),
// and opens pageUrl. The driver then reads one JSON request per line on stdin
// and writes one JSON answer per line on stdout:
//   {"acao": "comando", "botao": ID, "campos": {INPUT_ID: VALUE, ...}}
//       fills the page's fields, clicks the button and waits for the reply
//       item it adds: {"commandId", "estado", "resposta" (the agent's reply)
//       or "erro" (the browser's error text), "mostrado" (the item's text)}
//   {"acao": "iniciar", "botao": ID, "campos": {...}, "duplo": BOOL}
//       the same (a double click with duplo) without waiting: {"commandId",
//       "desabilitado" (the button right after the click), "novos" (reply
//       items added)}
//   {"acao": "esperar", "commandId": ID}  waits for that item's reply, as
//       "comando" does
//   {"acao": "botao", "botao": ID}        {"desabilitado"}
//   {"acao": "abrir", "url": URL}
//       opens URL in a second tab: {"marcador" (the extension's mark on the
//       page, or null), "aviso" (the page's extension notice)}
//   {"acao": "mensagem_da_extensao", "mensagem": {...}}
//       sends a message to the service worker from a page of the extension
//       itself (not a tab of a listed origin): {"resultado"}
//   {"acao": "captura", "caminho": PATH}  screenshot of the whole page
//   {"acao": "fim"}                       closes the browser and exits
// Failures answer {"falha": TEXT}. Browser console lines go to stderr.

import fs from "node:fs";
import readline from "node:readline";
import { chromium } from "playwright-core";

const config = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const REPLY_TIMEOUT_MS = 90_000;

const args = [
  "--headless=new",
  `--disable-extensions-except=${config.extensionDir}`,
  `--load-extension=${config.extensionDir}`,
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];
// Chromium refuses to start as root with its sandbox on.
if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");

const context = await chromium.launchPersistentContext(config.userDataDir, {
  executablePath: config.chromium,
  headless: false, // --headless=new above
  chromiumSandbox: true, // so Playwright adds no --no-sandbox of its own
  ignoreDefaultArgs: ["--disable-extensions"],
  args,
  env: config.env,
  viewport: { width: 1100, height: 900 },
});

function log(origem, text) {
  process.stderr.write(`[${origem}] ${text}\n`);
}

let worker = context.serviceWorkers()[0];
if (!worker) worker = await context.waitForEvent("serviceworker", { timeout: 30_000 });
const extensionId = new URL(worker.url()).host;

const page = context.pages()[0] || (await context.newPage());
page.on("console", (m) => log("página", m.text()));
page.on("pageerror", (e) => log("página", String(e)));
await page.goto(config.pageUrl);

const item = (id) => page.locator(`#respostas > li[data-command-id="${id}"]`).first();

async function iniciar({ botao, campos = {}, duplo = false }) {
  for (const [id, valor] of Object.entries(campos)) await page.fill(`#${id}`, valor);
  const antes = await page.locator("#respostas > li").count();
  if (duplo) await page.dblclick(`#${botao}`, { force: true });
  else await page.click(`#${botao}`);
  const desabilitado = await page.locator(`#${botao}`).isDisabled();
  await page.waitForFunction((n) => document.querySelectorAll("#respostas > li").length > n, antes);
  const commandId = await page.locator("#respostas > li").first().getAttribute("data-command-id");
  const novos = (await page.locator("#respostas > li").count()) - antes;
  return { commandId, desabilitado, novos };
}

async function esperar({ commandId }) {
  const li = item(commandId);
  await page.waitForFunction(
    (id) => {
      const el = [...document.querySelectorAll("#respostas > li")].find((e) => e.dataset.commandId === id);
      return Boolean(el) && el.dataset.estado !== "aguardando";
    },
    commandId,
    { timeout: REPLY_TIMEOUT_MS },
  );
  const dados = await li.evaluate((el) => ({ ...el.dataset }));
  return {
    commandId: dados.commandId,
    estado: dados.estado,
    resposta: dados.resposta ? JSON.parse(dados.resposta) : null,
    erro: dados.erro ?? null,
    mostrado: await li.innerText(),
  };
}

async function comando(pedido) {
  const { commandId } = await iniciar(pedido);
  return esperar({ commandId });
}

async function botao({ botao }) {
  return { desabilitado: await page.locator(`#${botao}`).isDisabled() };
}

async function abrir({ url }) {
  const outra = await context.newPage();
  try {
    await outra.goto(url);
    return {
      marcador: await outra.evaluate(() => document.documentElement.dataset.orvoExtensao ?? null),
      aviso: await outra.locator("#extensao").innerText(),
    };
  } finally {
    await outra.close();
  }
}

async function mensagemDaExtensao({ mensagem }) {
  const outra = await context.newPage();
  try {
    await outra.goto(`chrome-extension://${extensionId}/manifest.json`);
    const resultado = await outra.evaluate((m) => chrome.runtime.sendMessage({ mensagem: m }), mensagem);
    return { resultado };
  } finally {
    await outra.close();
  }
}

const acoes = {
  comando,
  iniciar,
  esperar,
  botao,
  abrir,
  mensagem_da_extensao: mensagemDaExtensao,
  captura: async ({ caminho }) => {
    await page.screenshot({ path: caminho, fullPage: true });
    return { caminho };
  },
};

const write = (obj) => process.stdout.write(JSON.stringify(obj) + "\n");
write({ pronto: true, extensionId, pagina: page.url() });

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
await context.close();
