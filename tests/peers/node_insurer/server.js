#!/usr/bin/env node
// An insurer for the driver's tests built on WS-Security libraries this project did not write:
// xml-crypto signs and verifies, node-forge encrypts and decrypts, @xmldom/xmldom and xpath read
// the messages. Listens on loopback only.
//
//   node server.js --keys DIR --variants NAME[,NAME...] [--port N] [--user NAME --password PW] [--tls]
//
// DIR holds the files of tests/fixtures/make-wsse-keys.sh: insurer-key.pem and insurer-cert.pem
// (the service's own key: it decrypts requests and signs answers), client-cert.pem (the office:
// answers are encrypted to it), other-key.pem and other-cert.pem (a stranger of the same CA, for
// forged answers) and ca.pem. With --tls the peer speaks HTTPS with the insurer's certificate, which
// names 127.0.0.1. Request n (from 1) is answered by variant n; requests beyond the list
// get the last one. The variants are listed by --list-variants.
//
// Once listening the peer prints its port on a line of its own. For every request it then prints
// one line "verdict " followed by a JSON object: what it found in the request (decryption, the XML
// signature verified with xml-crypto and the certificate that made it, the UsernameToken digest
// checked against --user/--password, MessageID, the CDAnet office sequence number) and the variant
// it answered with.
"use strict";

const crypto = require("crypto");
const fs = require("fs");
const http = require("http");
const https = require("https");
const path = require("path");
const { DOMParser, XMLSerializer } = require("@xmldom/xmldom");
const xpath = require("xpath");
const { SignedXml } = require("xml-crypto");
const forge = require("node-forge");

const NS = {
  soap: "http://schemas.xmlsoap.org/soap/envelope/",
  wsse: "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd",
  wsse11: "http://docs.oasis-open.org/wss/oasis-wss-wssecurity-secext-1.1.xsd",
  wsu: "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd",
  ds: "http://www.w3.org/2000/09/xmldsig#",
  xenc: "http://www.w3.org/2001/04/xmlenc#",
  wsa5: "http://www.w3.org/2005/08/addressing",
  korvid: "urn:pexa:v1",
};
const select = xpath.useNamespaces(NS);

const TOKEN_PROFILE = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0";
const MESSAGE_SECURITY = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0";
const X509V3 = TOKEN_PROFILE + "#X509v3";
const SKI = TOKEN_PROFILE + "#X509SubjectKeyIdentifier";
const THUMBPRINT = "http://docs.oasis-open.org/wss/oasis-wss-soap-message-security-1.1#ThumbprintSHA1";
const BASE64 = MESSAGE_SECURITY + "#Base64Binary";
const PASSWORD_DIGEST = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";

const SIGNATURE_METHODS = {
  "rsa-sha1": "http://www.w3.org/2000/09/xmldsig#rsa-sha1",
  "rsa-sha256": "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
};
const DIGEST_METHODS = {
  sha1: "http://www.w3.org/2000/09/xmldsig#sha1",
  sha256: "http://www.w3.org/2001/04/xmlenc#sha256",
};
const C14N = {
  exclusive: "http://www.w3.org/2001/10/xml-exc-c14n#",
  inclusive: "http://www.w3.org/TR/2001/REC-xml-c14n-20010315",
};
const KEY_TRANSPORT = {
  "rsa-1_5": { uri: "http://www.w3.org/2001/04/xmlenc#rsa-1_5", scheme: "RSAES-PKCS1-V1_5" },
  "rsa-oaep": { uri: "http://www.w3.org/2001/04/xmlenc#rsa-oaep-mgf1p", scheme: "RSA-OAEP" },
};
const CIPHERS = {
  "tripledes-cbc": { uri: "http://www.w3.org/2001/04/xmlenc#tripledes-cbc", forge: "3DES-CBC", key: 24, iv: 8 },
  "aes128-cbc": { uri: "http://www.w3.org/2001/04/xmlenc#aes128-cbc", forge: "AES-CBC", key: 16, iv: 16 },
  "aes256-cbc": { uri: "http://www.w3.org/2001/04/xmlenc#aes256-cbc", forge: "AES-CBC", key: 32, iv: 16 },
};

// --- Answer variants --------------------------------------------------------------------------

// The genuine answer: signed by the insurer with RSA-SHA1 and SHA-1 digests under exclusive
// canonical XML, over the Body, the Timestamp and RelatesTo, the key named by a
// BinarySecurityToken that the message carries. Each variant changes some of that.
const GENUINE = {
  signatureMethod: "rsa-sha1",
  digestMethod: "sha1",
  c14n: "exclusive",
  keyReference: "token", // token, ski, issuer-serial, thumbprint, none
  signer: "insurer", // insurer, other
  signBody: true,
  signTimestamp: true,
  signRelatesTo: true,
  timestamp: "fresh", // fresh, expired
  relatesTo: "request", // request: the request's MessageID; rewritten: another one
  tamper: null, // body, relates-to, wrap: changed after signing
  encryption: null, // { transport, cipher }
};

const VARIANTS = {
  "rsa-sha1": {},
  "rsa-sha256": { signatureMethod: "rsa-sha256", digestMethod: "sha256" },
  "sha256-digests": { digestMethod: "sha256" },
  "inclusive-c14n": { c14n: "inclusive" },
  "key-ski": { keyReference: "ski" },
  "key-issuer-serial": { keyReference: "issuer-serial" },
  "key-thumbprint": { keyReference: "thumbprint" },
  "key-none": { keyReference: "none" },
  "body-unsigned": { signBody: false },
  "relates-to-unsigned-rewritten": { signRelatesTo: false, relatesTo: "rewritten" },
  "timestamp-unsigned-expired": { signTimestamp: false, timestamp: "expired" },
  "other-key": { signer: "other" },
  "other-key-without-keyinfo": { signer: "other", keyReference: "none" },
  "body-changed": { tamper: "body" },
  "relates-to-changed": { tamper: "relates-to" },
  "wrapped-body": { tamper: "wrap" },
  "encrypted-tripledes": { encryption: { transport: "rsa-1_5", cipher: "tripledes-cbc" } },
  "encrypted-aes128": { encryption: { transport: "rsa-1_5", cipher: "aes128-cbc" } },
  "encrypted-oaep": { encryption: { transport: "rsa-oaep", cipher: "aes128-cbc" } },
};

// --- Command line -----------------------------------------------------------------------------

function parseArguments(argv) {
  const options = { port: 0, variants: ["rsa-sha1"], user: "", password: "", tls: false };
  for (let i = 0; i < argv.length; ++i) {
    const name = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) fail(`${name} needs a value`);
      return argv[++i];
    };
    if (name === "--port") options.port = Number(value());
    else if (name === "--keys") options.keys = value();
    else if (name === "--variants") options.variants = value().split(",");
    else if (name === "--user") options.user = value();
    else if (name === "--password") options.password = value();
    else if (name === "--tls") options.tls = true;
    else if (name === "--list-variants") {
      process.stdout.write(Object.keys(VARIANTS).join("\n") + "\n");
      process.exit(0);
    } else fail(`unknown argument ${name}`);
  }
  if (!options.keys) fail("--keys DIR is required");
  if (!Number.isInteger(options.port) || options.port < 0 || options.port > 65535) fail("--port is not a port");
  for (const variant of options.variants) {
    if (!(variant in VARIANTS)) fail(`unknown variant ${variant}`);
  }
  return options;
}

function fail(message) {
  process.stderr.write(`node_insurer: ${message}\n`);
  process.exit(2);
}

function loadKeys(dir) {
  const read = (name) => fs.readFileSync(path.join(dir, name), "latin1");
  const keys = {
    insurerKey: read("insurer-key.pem"),
    insurerCert: read("insurer-cert.pem"),
    officeCert: read("client-cert.pem"),
    otherKey: read("other-key.pem"),
    otherCert: read("other-cert.pem"),
    ca: new crypto.X509Certificate(read("ca.pem")),
  };
  keys.insurerForgeKey = forge.pki.privateKeyFromPem(keys.insurerKey);
  keys.officeForgeCert = forge.pki.certificateFromPem(keys.officeCert);
  return keys;
}

// --- Reading requests -------------------------------------------------------------------------

function text(node) {
  return node ? node.textContent : "";
}

function parseXml(xml) {
  const errors = [];
  const doc = new DOMParser({ onError: (level, message) => errors.push(`${level}: ${message}`) }).parseFromString(
    xml,
    "text/xml",
  );
  if (errors.length > 0 || !doc || !doc.documentElement) throw new Error(`not XML: ${errors.join("; ")}`);
  return doc;
}

function elementById(doc, id) {
  const found = xpath.select(`//*[@*[local-name(.)='Id']='${id.replace(/'/g, "")}']`, doc);
  return found.length === 1 ? found[0] : null;
}

// Replaces every EncryptedData the EncryptedKey lists by its plain text, the key transported to the
// insurer's key. Returns what was used ("rsa-1_5 tripledes-cbc"), "" when nothing was encrypted.
function decryptRequest(doc, keys) {
  const encryptedKey = select("//wsse:Security/xenc:EncryptedKey", doc, true);
  if (!encryptedKey) return "";
  const transportUri = select("string(xenc:EncryptionMethod/@Algorithm)", encryptedKey);
  const transport = Object.entries(KEY_TRANSPORT).find(([, t]) => t.uri === transportUri);
  if (!transport) throw new Error(`key transport ${transportUri} not supported`);
  const wrapped = forge.util.decode64(text(select("xenc:CipherData/xenc:CipherValue", encryptedKey, true)));
  const key = keys.insurerForgeKey.decrypt(wrapped, transport[1].scheme);
  const used = new Set();
  for (const reference of select("xenc:ReferenceList/xenc:DataReference/@URI", encryptedKey)) {
    const data = elementById(doc, reference.value.replace(/^#/, ""));
    if (!data) throw new Error(`encrypted data ${reference.value} not found`);
    const cipherUri = select("string(xenc:EncryptionMethod/@Algorithm)", data);
    const cipher = Object.entries(CIPHERS).find(([, c]) => c.uri === cipherUri);
    if (!cipher) throw new Error(`cipher ${cipherUri} not supported`);
    const bytes = forge.util.decode64(text(select("xenc:CipherData/xenc:CipherValue", data, true)));
    const decipher = forge.cipher.createDecipher(cipher[1].forge, key);
    decipher.start({ iv: bytes.slice(0, cipher[1].iv) });
    decipher.update(forge.util.createBuffer(bytes.slice(cipher[1].iv)));
    if (!decipher.finish()) throw new Error(`${reference.value} does not decrypt`);
    const plain = forge.util.decodeUtf8(decipher.output.getBytes());
    // The plain text may use prefixes bound outside it: parse it inside the envelope's bindings.
    const wrapper = parseXml(
      `<w xmlns:SOAP-ENV="${NS.soap}" xmlns:wsu="${NS.wsu}" xmlns:wsse="${NS.wsse}" xmlns:wsa5="${NS.wsa5}">${plain}</w>`,
    ).documentElement;
    const parent = data.parentNode;
    const isElement = data.getAttribute("Type") === "http://www.w3.org/2001/04/xmlenc#Element";
    for (const child of Array.from(wrapper.childNodes)) parent.insertBefore(doc.importNode(child, true), data);
    parent.removeChild(data);
    if (isElement && wrapper.childNodes.length !== 1) throw new Error(`${reference.value} is no single element`);
    used.add(`${transport[0]} ${cipher[0]}`);
  }
  encryptedKey.parentNode.removeChild(encryptedKey);
  return Array.from(used).join(", ");
}

// The certificate the signature's KeyInfo names: a BinarySecurityToken of the message, referenced
// by its wsu:Id.
function tokenCertificate(doc, signature) {
  const uri = select("string(ds:KeyInfo/wsse:SecurityTokenReference/wsse:Reference/@URI)", signature);
  if (!uri) return null;
  const token = elementById(doc, uri.replace(/^#/, ""));
  if (!token || token.localName !== "BinarySecurityToken") return null;
  const base64 = text(token).replace(/\s+/g, "");
  return `-----BEGIN CERTIFICATE-----\n${base64.match(/.{1,64}/g).join("\n")}\n-----END CERTIFICATE-----\n`;
}

function verifySignature(xml, doc, keys) {
  const signatures = select("//wsse:Security/ds:Signature", doc);
  if (signatures.length === 0) return { signature: "absent" };
  if (signatures.length > 1) return { signature: "failed: more than one signature" };
  const certificate = tokenCertificate(doc, signatures[0]);
  if (!certificate) return { signature: "failed: the KeyInfo names no BinarySecurityToken" };
  const x509 = new crypto.X509Certificate(certificate);
  const result = {
    signer: x509.subject.replace(/\n/g, ", "),
    signerIssuedByCa: x509.checkIssued(keys.ca) && x509.verify(keys.ca.publicKey),
    signatureMethod: select("string(ds:SignedInfo/ds:SignatureMethod/@Algorithm)", signatures[0]),
    signedIds: select("ds:SignedInfo/ds:Reference/@URI", signatures[0]).map((a) => a.value.replace(/^#/, "")),
  };
  const verifier = new SignedXml({ publicCert: certificate, getCertFromKeyInfo: () => null });
  verifier.loadSignature(signatures[0]);
  try {
    result.signature = verifier.checkSignature(xml) ? "verified" : "failed: a reference does not verify";
  } catch (error) {
    result.signature = `failed: ${error.message}`;
  }
  if (result.signature !== "verified") {
    const broken = verifier.getReferences().find((r) => r.validationError);
    if (broken) result.signature = `failed: ${broken.validationError.message}`;
  }
  return result;
}

// The UsernameToken: a PasswordDigest is Base64(SHA-1(nonce + created + password)).
function checkUsernameToken(doc, options) {
  const token = select("//wsse:Security/wsse:UsernameToken", doc, true);
  if (!token) return { usernameToken: "absent" };
  const user = text(select("wsse:Username", token, true));
  const password = select("wsse:Password", token, true);
  const result = { username: user };
  if (!password) return { ...result, usernameToken: "no password" };
  if (password.getAttribute("Type") !== PASSWORD_DIGEST) {
    return { ...result, usernameToken: text(password) === options.password ? "text verified" : "text wrong" };
  }
  const nonce = Buffer.from(text(select("wsse:Nonce", token, true)), "base64");
  const created = text(select("wsu:Created", token, true));
  const expected = crypto
    .createHash("sha1")
    .update(Buffer.concat([nonce, Buffer.from(created, "utf8"), Buffer.from(options.password, "utf8")]))
    .digest("base64");
  const verified = user === options.user && nonce.length > 0 && created !== "" && text(password) === expected;
  return { ...result, usernameToken: verified ? "digest verified" : "digest wrong" };
}

// --- CDAnet answers ---------------------------------------------------------------------------

function field(value, width, numeric) {
  const textValue = String(value);
  if (textValue.length >= width) return textValue.slice(0, width);
  return numeric ? textValue.padStart(width, "0") : textValue.padEnd(width, " ");
}

// A version 4 answer to a claim (01: an acknowledgement, 11) or to a request for outstanding
// responses (04: an acknowledgement that none is waiting, 14), the header fields echoed from the
// request; other versions and transactions are not answered.
function cdanetAnswer(request, reference) {
  if (request.length < 64 || request.slice(18, 20) !== "04") throw new Error("not a version 4 request");
  const code = request.slice(20, 22);
  const carrier = request.slice(22, 28);
  const head = (responseCode) => request.slice(0, 18) + "04" + responseCode + carrier;
  if (code === "01") {
    const provider = request.slice(43, 52); // after A05 A06 A10 A07 A08 A09
    const office = request.slice(52, 56);
    const rest =
      "N" + provider + office + field(reference, 14) + "A" + "00" + field("CLAIM RECEIVED", 75) + "0000000" + "E" +
      "00" + "0000" + "03";
    return head("11") + field(28 + 5 + rest.length, 5, true) + rest;
  }
  if (code === "04") {
    const provider = request.slice(42, 51); // after A05 A06 A10 A07 A09
    const office = request.slice(51, 55);
    const rest = "N" + provider + office + provider + "A" + "00" + field("NO OUTSTANDING RESPONSES", 75);
    return head("14") + field(28 + 5 + rest.length, 5, true) + rest;
  }
  throw new Error(`transaction ${code} not answered`);
}

// --- Building answers -------------------------------------------------------------------------

function escapeXml(value) {
  return value.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function isoSeconds(date) {
  return date.toISOString().replace(/\.\d{3}Z$/, "Z");
}

function base64Der(pem) {
  return new crypto.X509Certificate(pem).raw.toString("base64");
}

// The KeyInfo content that names the signing certificate as the variant says.
function keyInfoContent(variant, certificatePem) {
  const x509 = new crypto.X509Certificate(certificatePem);
  const reference = (inner) => `<wsse:SecurityTokenReference xmlns:wsse="${NS.wsse}">${inner}</wsse:SecurityTokenReference>`;
  const keyIdentifier = (valueType, value) =>
    reference(`<wsse:KeyIdentifier EncodingType="${BASE64}" ValueType="${valueType}">${value}</wsse:KeyIdentifier>`);
  switch (variant.keyReference) {
    case "token":
      return reference(`<wsse:Reference URI="#X509Token" ValueType="${X509V3}"/>`);
    case "ski": {
      const extension = forge.pki.certificateFromPem(certificatePem).getExtension("subjectKeyIdentifier");
      return keyIdentifier(SKI, Buffer.from(extension.subjectKeyIdentifier, "hex").toString("base64"));
    }
    case "thumbprint":
      return keyIdentifier(THUMBPRINT, crypto.createHash("sha1").update(x509.raw).digest("base64"));
    case "issuer-serial": {
      // RFC 2253 order: the most specific attribute first.
      const issuer = x509.issuer.split("\n").reverse().join(",");
      const serial = BigInt(`0x${x509.serialNumber}`).toString(10);
      return reference(
        `<ds:X509Data xmlns:ds="${NS.ds}"><ds:X509IssuerSerial><ds:X509IssuerName>${escapeXml(issuer)}` +
          `</ds:X509IssuerName><ds:X509SerialNumber>${serial}</ds:X509SerialNumber></ds:X509IssuerSerial></ds:X509Data>`,
      );
    }
    default:
      return null;
  }
}

// The answer's envelope prefix is lower case: xml-crypto orders namespace declarations with
// localeCompare, not by code point as canonical XML does, so "SOAP-ENV" beside "ds" or "wsse" would
// make an inclusive canonical form that no other implementation computes.
function buildEnvelope(variant, request, keys, answerText) {
  const now = Date.now();
  const created = new Date(variant.timestamp === "expired" ? now - 600000 : now);
  const expires = new Date(variant.timestamp === "expired" ? now - 300000 : now + 300000);
  const relatesTo = variant.relatesTo === "rewritten" ? `urn:uuid:${crypto.randomUUID()}` : request.messageId;
  const certificate = variant.signer === "other" ? keys.otherCert : keys.insurerCert;
  const token =
    variant.keyReference === "token"
      ? `<wsse:BinarySecurityToken xmlns:wsu="${NS.wsu}" EncodingType="${BASE64}" ValueType="${X509V3}" ` +
        `wsu:Id="X509Token">${base64Der(certificate)}</wsse:BinarySecurityToken>`
      : "";
  return (
    `<soap:Envelope xmlns:soap="${NS.soap}"><soap:Header>` +
    `<wsse:Security xmlns:wsse="${NS.wsse}" soap:mustUnderstand="1">` +
    `<wsu:Timestamp xmlns:wsu="${NS.wsu}" wsu:Id="Time"><wsu:Created>${isoSeconds(created)}</wsu:Created>` +
    `<wsu:Expires>${isoSeconds(expires)}</wsu:Expires></wsu:Timestamp>${token}</wsse:Security>` +
    `<wsa5:MessageID xmlns:wsa5="${NS.wsa5}">urn:uuid:${crypto.randomUUID()}</wsa5:MessageID>` +
    (relatesTo
      ? `<wsa5:RelatesTo xmlns:wsa5="${NS.wsa5}" xmlns:wsu="${NS.wsu}" wsu:Id="RelatesTo">${escapeXml(relatesTo)}</wsa5:RelatesTo>`
      : "") +
    `<wsa5:To xmlns:wsa5="${NS.wsa5}" soap:mustUnderstand="1">http://www.w3.org/2005/08/addressing/anonymous</wsa5:To>` +
    `<wsa5:Action xmlns:wsa5="${NS.wsa5}" soap:mustUnderstand="1">urn:pexa:v1:PEXAServiceResponse</wsa5:Action>` +
    `</soap:Header><soap:Body xmlns:wsu="${NS.wsu}" wsu:Id="Body">` +
    `<korvid:response xmlns:korvid="${NS.korvid}"><korvid:Format>${escapeXml(request.format)}</korvid:Format>` +
    `<korvid:Value>${escapeXml(answerText)}</korvid:Value></korvid:response></soap:Body></soap:Envelope>`
  );
}

function sign(xml, variant, keys) {
  const certificate = variant.signer === "other" ? keys.otherCert : keys.insurerCert;
  const content = keyInfoContent(variant, certificate);
  const signer = new SignedXml({
    idMode: "wssecurity",
    privateKey: variant.signer === "other" ? keys.otherKey : keys.insurerKey,
    signatureAlgorithm: SIGNATURE_METHODS[variant.signatureMethod],
    canonicalizationAlgorithm: C14N[variant.c14n],
    getKeyInfoContent: () => content,
  });
  const ids = [];
  if (variant.signBody) ids.push("Body");
  if (variant.signTimestamp) ids.push("Time");
  if (variant.signRelatesTo && xml.includes('wsu:Id="RelatesTo"')) ids.push("RelatesTo");
  if (variant.keyReference === "token") ids.push("X509Token");
  for (const id of ids) {
    signer.addReference({
      xpath: `//*[@*[local-name(.)='Id']='${id}']`,
      transforms: [C14N[variant.c14n]],
      digestAlgorithm: DIGEST_METHODS[variant.digestMethod],
    });
  }
  signer.computeSignature(xml, {
    prefix: "ds",
    location: { reference: "//*[local-name(.)='Security']", action: "append" },
  });
  return signer.getSignedXml();
}

// Changes made after signing: what an attacker between the insurer and the office would do.
function tamper(xml, variant) {
  switch (variant.tamper) {
    case "body":
      return xml.replace(/(<korvid:Value>[\s\S]{60})[\s\S]{7}/, "$1FORGED ");
    case "relates-to":
      return xml.replace(/(wsu:Id="RelatesTo">)[^<]*/, `$1urn:uuid:${crypto.randomUUID()}`);
    case "wrap": {
      // The signed Body moves into a header element; a new, unsigned Body says something else.
      const doc = parseXml(xml);
      const body = select("/soap:Envelope/soap:Body", doc, true);
      const header = select("/soap:Envelope/soap:Header", doc, true);
      const wrapper = doc.createElementNS("urn:wrapper", "w:Wrapper");
      wrapper.appendChild(body.cloneNode(true));
      header.appendChild(wrapper);
      const forged = doc.createElementNS(NS.soap, "soap:Body");
      const value = select(".//korvid:Value", body, true);
      value.textContent = value.textContent.slice(0, 60) + "FORGED " + value.textContent.slice(67);
      while (body.firstChild) forged.appendChild(body.firstChild);
      doc.documentElement.replaceChild(forged, body);
      return new XMLSerializer().serializeToString(doc);
    }
    default:
      return xml;
  }
}

// Encrypts the Body's content to the office's certificate: a fresh key of the variant's cipher,
// transported with RSA (PKCS#1 v1.5 or OAEP) in an EncryptedKey of the Security header.
function encrypt(xml, variant, keys) {
  const cipher = CIPHERS[variant.encryption.cipher];
  const transport = KEY_TRANSPORT[variant.encryption.transport];
  const open = xml.indexOf(">", xml.indexOf("<soap:Body")) + 1;
  const close = xml.lastIndexOf("</soap:Body>");
  const plain = xml.slice(open, close);
  const key = forge.random.getBytesSync(cipher.key);
  const iv = forge.random.getBytesSync(cipher.iv);
  const encipher = forge.cipher.createCipher(cipher.forge, key);
  encipher.start({ iv });
  encipher.update(forge.util.createBuffer(forge.util.encodeUtf8(plain)));
  encipher.finish();
  const cipherValue = forge.util.encode64(iv + encipher.output.getBytes());
  const wrapped = forge.util.encode64(keys.officeForgeCert.publicKey.encrypt(key, transport.scheme));
  const officeDer = base64Der(keys.officeCert);
  const encryptedKey =
    `<xenc:EncryptedKey xmlns:xenc="${NS.xenc}" Id="EncKey"><xenc:EncryptionMethod Algorithm="${transport.uri}"/>` +
    `<ds:KeyInfo xmlns:ds="${NS.ds}"><wsse:SecurityTokenReference><wsse:KeyIdentifier EncodingType="${BASE64}" ` +
    `ValueType="${X509V3}">${officeDer}</wsse:KeyIdentifier></wsse:SecurityTokenReference></ds:KeyInfo>` +
    `<xenc:CipherData><xenc:CipherValue>${wrapped}</xenc:CipherValue></xenc:CipherData>` +
    `<xenc:ReferenceList><xenc:DataReference URI="#EncBody"/></xenc:ReferenceList></xenc:EncryptedKey>`;
  const encryptedData =
    `<xenc:EncryptedData xmlns:xenc="${NS.xenc}" Id="EncBody" Type="http://www.w3.org/2001/04/xmlenc#Content">` +
    `<xenc:EncryptionMethod Algorithm="${cipher.uri}"/><xenc:CipherData><xenc:CipherValue>${cipherValue}` +
    `</xenc:CipherValue></xenc:CipherData></xenc:EncryptedData>`;
  const withData = xml.slice(0, open) + encryptedData + xml.slice(close);
  const signatureAt = withData.indexOf("<ds:Signature");
  return withData.slice(0, signatureAt) + encryptedKey + withData.slice(signatureAt);
}

function answer(variantName, request, keys, reference) {
  const variant = { ...GENUINE, ...VARIANTS[variantName] };
  let xml = buildEnvelope(variant, request, keys, cdanetAnswer(request.value, reference));
  xml = sign(xml, variant, keys);
  xml = tamper(xml, variant);
  if (variant.encryption) xml = encrypt(xml, variant, keys);
  return `<?xml version="1.0" encoding="UTF-8"?>\n${xml}`;
}

// --- Server -----------------------------------------------------------------------------------

function readRequest(xml, keys, options) {
  const doc = parseXml(xml);
  const verdict = {};
  verdict.decrypted = decryptRequest(doc, keys);
  const plainXml = new XMLSerializer().serializeToString(doc);
  Object.assign(verdict, verifySignature(plainXml, parseXml(plainXml), keys));
  Object.assign(verdict, checkUsernameToken(doc, options));
  const request = {
    messageId: text(select("/soap:Envelope/soap:Header/wsa5:MessageID", doc, true)),
    format: text(select("/soap:Envelope/soap:Body/korvid:request/korvid:Format", doc, true)),
    value: text(select("/soap:Envelope/soap:Body/korvid:request/korvid:Value", doc, true)),
  };
  verdict.messageId = request.messageId;
  verdict.officeSequence = request.value.slice(12, 18);
  verdict.transaction = request.value.slice(20, 22);
  return { verdict, request };
}

function fault(message) {
  return (
    `<?xml version="1.0" encoding="UTF-8"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV="${NS.soap}"><SOAP-ENV:Body>` +
    `<SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode><faultstring>${escapeXml(message)}</faultstring>` +
    `</SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>`
  );
}

function main() {
  const options = parseArguments(process.argv.slice(2));
  const keys = loadKeys(options.keys);
  let count = 0;
  const handler = (req, res) => {
    const chunks = [];
    req.on("data", (chunk) => chunks.push(chunk));
    req.on("end", () => {
      const n = ++count;
      const variant = options.variants[Math.min(n, options.variants.length) - 1];
      const line = { request: n, variant, path: req.url, soapAction: req.headers.soapaction || "" };
      let status = 200;
      let body;
      try {
        const { verdict, request } = readRequest(Buffer.concat(chunks).toString("utf8"), keys, options);
        Object.assign(line, verdict);
        body = answer(variant, request, keys, `NODE${String(n).padStart(10, "0")}`);
      } catch (error) {
        line.error = error.message;
        status = 500;
        body = fault(error.message);
      }
      process.stdout.write(`verdict ${JSON.stringify(line)}\n`);
      const bytes = Buffer.from(body, "utf8");
      res.writeHead(status, {
        "Content-Type": "text/xml; charset=utf-8",
        "Content-Length": bytes.length,
        Connection: "close",
      });
      res.end(bytes);
    });
  };
  const server = options.tls
    ? https.createServer({ key: keys.insurerKey, cert: keys.insurerCert }, handler)
    : http.createServer(handler);
  server.listen(options.port, "127.0.0.1", () => process.stdout.write(`${server.address().port}\n`));
  const stop = () => {
    server.close(() => process.exit(0));
    setTimeout(() => process.exit(0), 1000).unref();
  };
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}

main();
