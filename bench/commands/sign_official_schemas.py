#!/usr/bin/env python3
"""What eSocial's published schemas cost the sign command.

1. One batch holding one event of every type the agent sends in layout
   S-1.2, signed by the built host in a fresh process (cold, as a browser
   runs it) with the published schemas (tests/fixtures/esocial-schemas,
   installed as a layout folder), beside the same batch with the small test
   schemas (one per type, content skipped). Five types get realistic events
   that the published schemas accept (tests/fixtures/esocial-eventos); the
   others get a minimal event, which the published schemas refuse after
   compiling: every schema is compiled once in both cases. Prints wall time,
   CPU time and peak memory of each run (median of RUNS runs).
2. The validation rate of a large S-1200 (ITEMS pay items) against its
   published schema: inside the sign command (the same batch signed with the
   published schema and with the small one, the difference being the
   validation), with the `validar` command (a large and a one-item document,
   the difference being the validation of the extra bytes), and with
   python3-lxml on the same document and schema.

Usage: bench/commands/sign_official_schemas.py [BUILD_DIR] [RUNS] [ITEMS]
"""
import os
import re
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tools", "local"))
import orvo_local as local  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
items = int(sys.argv[3]) if len(sys.argv) > 3 else 20000
host = os.path.join(build, "src", "host", "native.app.orvo")
versao = "v_S_01_02_00"
oficiais = os.path.join(ROOT, "tests", "fixtures", "esocial-schemas")
modelos = os.path.join(ROOT, "tests", "fixtures", "esocial-eventos")
raiz, cnpj = "11222333", "11222333000181"
# The signature element the schemas require; its values are not checked by a schema.
ASSINATURA = ('<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo><CanonicalizationMethod '
              'Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/><SignatureMethod '
              'Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/><Reference URI="#X"><DigestMethod '
              'Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><DigestValue>AA==</DigestValue></Reference>'
              '</SignedInfo><SignatureValue>AA==</SignatureValue></Signature>')


def elementos_enviados():
    """Element names of the event types the agent sends, from the table."""
    fonte = open(os.path.join(ROOT, "src", "esocial", "conversao_esocial.cc"), encoding="utf-8").read()
    linhas = re.findall(r'\{(teS\d+), "S-\d+", V, VT, "(\w+)"', fonte)
    cabecalho = open(os.path.join(ROOT, "src", "esocial", "conversao_esocial.cc"), encoding="utf-8").read()
    listas = re.search(r"kIniciais\[\] = \{(.*?)constexpr TipoEvento kPeriodicos\[\] = \{(.*?)\};", cabecalho, re.S)
    enviados = set(re.findall(r"teS\d+", listas.group(1) + listas.group(2)))
    return [e for t, e in linhas if t in enviados]


def evento(elemento, ident, itens=1):
    """An event of the fixtures' templates (a minimal one for the other
    types); S-1200 gets `itens` pay items, 200 per pay statement (dmDev),
    the most the schema allows in one."""
    caminho = os.path.join(modelos, elemento + ".xml")
    if not os.path.exists(caminho):
        return local.event_xml(elemento, ident)
    texto = open(caminho, encoding="utf-8").read().strip()
    item = ("<itensRemun><codRubr>{c}</codRubr><ideTabRubr>TAB01</ideTabRubr><qtdRubr>1</qtdRubr>"
            "<vrRubr>{v}.50</vrRubr><indApurIR>0</indApurIR></itensRemun>")
    trocas = {"{{VERSAO}}": versao, "{{ID}}": ident, "{{RAIZ}}": raiz, "{{CNPJ}}": cnpj,
              "{{NOME}}": "Maria da Concei\u00e7\u00e3o",
              "{{ITENS}}": "".join(item.format(c=1000 + i, v=100 + i % 900) for i in range(min(itens, 200)))}
    for marca, valor in trocas.items():
        texto = texto.replace(marca, valor)
    if elemento == "evtRemun" and itens > 200:
        inicio, fim = texto.index("<dmDev>"), texto.index("</dmDev>") + len("</dmDev>")
        bloco = texto[inicio:fim]
        blocos = [bloco.replace("FOLHA-2026-12-000123", "FOLHA-2026-12-%06d" % n) for n in range((itens + 199) // 200)]
        texto = texto[:inicio] + "".join(blocos) + texto[fim:]
    return texto


def schemas_pequenos(pasta, elementos):
    """A small schema per event: the event element with its Id, any content
    unchecked, and the signature."""
    local.make_schemas(pasta, [])
    for e in elementos:
        ns = "http://www.esocial.gov.br/schema/evt/%s/%s" % (e, versao)
        xsd = ('<?xml version="1.0" encoding="UTF-8"?>'
               '<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:ds="http://www.w3.org/2000/09/xmldsig#"'
               ' xmlns="%s" targetNamespace="%s" elementFormDefault="qualified">'
               '<xs:import namespace="http://www.w3.org/2000/09/xmldsig#" schemaLocation="xmldsig-core-schema.xsd"/>'
               '<xs:element name="eSocial"><xs:complexType><xs:sequence>'
               '<xs:element name="%s"><xs:complexType><xs:sequence>'
               '<xs:any processContents="skip" minOccurs="0" maxOccurs="unbounded"/>'
               '</xs:sequence><xs:attribute name="Id" type="xs:ID" use="required"/></xs:complexType></xs:element>'
               '<xs:element ref="ds:Signature"/></xs:sequence></xs:complexType></xs:element></xs:schema>'
               % (ns, ns, e))
        with open(os.path.join(pasta, "%s-%s.xsd" % (e, versao)), "w", encoding="utf-8") as f:
            f.write(xsd)


def instalar_oficiais(schemas):
    shutil.copytree(os.path.join(oficiais, versao), os.path.join(schemas, versao))


def sign_run(work, env, eventos, schemas_oficiais):
    data = os.path.join(work, "dados-%s" % ("oficiais" if schemas_oficiais else "pequenos"))
    shutil.rmtree(data, ignore_errors=True)
    schemas = os.path.join(data, "Schemas")
    if schemas_oficiais:
        instalar_oficiais(schemas)
    else:
        schemas_pequenos(schemas, sorted({e for e, _ in eventos}))
    xml, lista = {}, []
    for n, (elemento, texto) in enumerate(eventos, 1):
        xml["E%d" % n] = texto
        lista.append({"Id": "E%d" % n, "CodigoEvento": re.search(r'Id="([^"]+)"', texto).group(1),
                      "Status": "PENDENTE"})
    token = local.token_for("acme")
    fixture = {"auth": {"token": token, "tenant_id": "acme"},
               "lotes": [{"Id": "L1", "Status": "PENDENTE", "EventosPendentesXmlDTO": lista}], "xml_gerado": xml}
    with local.HrSimulator(fixture, work, record=False) as hr:
        run_env = dict(env)
        run_env.update({"ORVO_HR_URL": hr.url, "ORVO_CA_FILE": hr.ca_file, "ORVO_DATA_DIR": data,
                        "ORVO_DOCUMENTS_DIR": work, "ORVO_SETTINGS": os.path.join(work, "none.json"),
                        "ORVO_USER_SCHEMAS_DIR": os.path.join(work, "sem-schemas-do-usuario"),
                        "ORVO_SIGN_WORKERS": "0"})
        msg = {"command_id": "bench", "command_type": "assinar_eventos_1.5", "token": token}
        reply, wall, rss, cpu = local.run_host(host, msg, run_env, work)
    return reply, wall, rss, cpu


def medianas(work, env, eventos, schemas_oficiais):
    figuras = [sign_run(work, env, eventos, schemas_oficiais) for _ in range(runs)]
    reply = figuras[-1][0]
    return (reply, statistics.median(f[1] for f in figuras), statistics.median(f[2] for f in figuras),
            statistics.median(f[3] for f in figuras))


def validar_run(work, documento, schemas):
    caminho = os.path.join(work, "documento.xml")
    with open(caminho, "w", encoding="utf-8") as f:
        f.write(documento)
    env = dict(os.environ, ORVO_DATA_DIR=os.path.dirname(schemas), ORVO_SETTINGS=os.path.join(work, "none.json"),
               ORVO_USER_SCHEMAS_DIR=os.path.join(work, "sem-schemas-do-usuario"))
    code, wall, _, _ = local.run_measured([host, "validar", caminho], work, env)
    if code != 0:
        raise SystemExit("validar failed (%d) on %s" % (code, caminho))
    return wall


with tempfile.TemporaryDirectory() as work:
    env, _ = local.make_pki(work)
    elementos = elementos_enviados()
    eventos = [(e, evento(e, local.event_id(raiz, n))) for n, e in enumerate(elementos, 1)]
    print("sign command, one batch of %d events (every type of %s), %d cold runs each (median):"
          % (len(eventos), versao, runs))
    for oficiais_sim in (False, True):
        reply, wall, rss, cpu = medianas(work, env, eventos, oficiais_sim)
        print("  %-22s wall %.3f s, CPU %.3f s, peak memory %.1f MiB  (%s)"
              % ("published schemas:" if oficiais_sim else "small test schemas:", wall, cpu, rss / 1024.0,
                 reply["message"]))

    # A large S-1200.
    grande = evento("evtRemun", local.event_id(raiz, 9001), items)
    pequeno = evento("evtRemun", local.event_id(raiz, 9002), 1)
    tamanho = len(grande.encode("utf-8"))
    print("large S-1200: %d pay items, %.2f MiB" % (items, tamanho / 1048576.0))
    comandos = {}
    for oficiais_sim in (False, True):
        reply, wall, rss, cpu = medianas(work, env, [("evtRemun", grande)], oficiais_sim)
        comandos[oficiais_sim] = wall
        print("  sign command with %-18s wall %.3f s, CPU %.3f s, peak memory %.1f MiB  (%s)"
              % ("published schemas:" if oficiais_sim else "small test schemas:", wall, cpu, rss / 1024.0,
                 reply["message"]))
    # The one-event batch's difference is what compiling evtRemun costs.
    _, pequeno_of, _, _ = medianas(work, env, [("evtRemun", pequeno)], True)
    _, pequeno_sm, _, _ = medianas(work, env, [("evtRemun", pequeno)], False)
    validacao = (comandos[True] - comandos[False]) - (pequeno_of - pequeno_sm)
    if validacao > 0:
        print("  validation inside the sign command: %.3f s, %.1f MiB/s" % (validacao, tamanho / 1048576.0 / validacao))

    schemas = os.path.join(work, "validar", "Schemas")
    instalar_oficiais(schemas)
    assinado_grande = grande.replace("</eSocial>", ASSINATURA + "</eSocial>")
    assinado_pequeno = pequeno.replace("</eSocial>", ASSINATURA + "</eSocial>")
    t_grande = statistics.median(validar_run(work, assinado_grande, schemas) for _ in range(runs))
    t_pequeno = statistics.median(validar_run(work, assinado_pequeno, schemas) for _ in range(runs))
    extra = len(assinado_grande.encode("utf-8")) - len(assinado_pequeno.encode("utf-8"))
    print("  validar command: %.3f s large, %.3f s one item: %.1f MiB/s on the extra bytes"
          % (t_grande, t_pequeno, extra / 1048576.0 / (t_grande - t_pequeno)))

    try:
        from lxml import etree
    except ImportError:
        sys.path.insert(0, "/usr/lib/python3/dist-packages")
        from lxml import etree
    inicio = time.perf_counter()
    schema = etree.XMLSchema(etree.parse(os.path.join(schemas, versao, "evtRemun.xsd")))
    compilar = time.perf_counter() - inicio
    tempos = []
    dados = assinado_grande.encode("utf-8")
    for _ in range(runs):
        inicio = time.perf_counter()
        doc = etree.fromstring(dados)
        valido = schema.validate(doc)
        tempos.append(time.perf_counter() - inicio)
    t = statistics.median(tempos)
    print("  python3-lxml %s: schema compiled in %.3f s; parse + validate %.3f s, %.1f MiB/s (valid: %s)"
          % (etree.__version__, compilar, t, tamanho / 1048576.0 / t, valido))
