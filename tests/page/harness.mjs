// Serves the editor page's real files on 127.0.0.1 and opens them in headless Chromium. Only the
// native side is faked: a binding that records the page's messages, and deliveries into the page.

import { after, before } from "node:test";
import { createRequire } from "node:module";
import { createServer } from "node:http";
import { mkdtemp, mkdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

// playwright-core comes from the build's npm install when the test runs under ctest, otherwise
// from an `npm ci` in this folder.
const require = createRequire (process.env.MURK_NODE_MODULES
                                 ? path.join (process.env.MURK_NODE_MODULES, "..", "package.json")
                                 : import.meta.url);
const { chromium } = require ("playwright-core");

export const sourceRoot = path.resolve (path.dirname (fileURLToPath (import.meta.url)), "../..");
export const artifactDir = process.env.MURK_ARTIFACT_DIR ?? path.join (sourceRoot, "test-artifacts", "page");

// The bootstrap pages that the runtime's own code writes at build time (murk_write_bootstrap_pages).
const bootstrapPagesDir = process.env.MURK_BOOTSTRAP_PAGES ?? path.join (sourceRoot, "build", "tests", "page", "bootstrap-pages");

const patchDir = path.join (sourceRoot, "plugin/patch");
const webDir = path.join (sourceRoot, "runtime/web");

const contentTypes = { ".js": "text/javascript", ".html": "text/html", ".svg": "image/svg+xml",
                       ".cmajorpatch": "application/json" };

export async function readManifest()
{
    return JSON.parse (await readFile (path.join (patchDir, "Murk.cmajorpatch"), "utf8"));
}

function fileForRequest (urlPath)
{
    const relative = decodeURIComponent (urlPath).replace (/^\/+/, "");

    if (relative.split ("/").includes (".."))
        return null;

    if (relative === "view.js" || relative === "Murk.cmajorpatch")
        return path.join (patchDir, relative);

    if (relative.startsWith ("cmaj_api/"))
        return path.join (webDir, relative);

    return null;
}

// "/" is the bootstrap page with Murk's view; "/?view=none" the same page for a manifest without
// a view; "/blank" an empty page on the same origin.
export async function startServer()
{
    const server = createServer (async (request, response) =>
    {
        const url = new URL (request.url, "http://127.0.0.1");

        try
        {
            if (url.pathname === "/")
            {
                const page = await readFile (path.join (bootstrapPagesDir, url.searchParams.get ("view") === "none" ? "no-view.html" : "murk.html"));
                response.writeHead (200, { "content-type": "text/html" }).end (page);
                return;
            }

            if (url.pathname === "/blank")
            {
                response.writeHead (200, { "content-type": "text/html" }).end ("<!DOCTYPE html><title>blank</title>");
                return;
            }

            const file = fileForRequest (url.pathname);

            if (file)
            {
                const content = await readFile (file);
                response.writeHead (200, { "content-type": contentTypes[path.extname (file)] ?? "application/octet-stream" })
                        .end (content);
                return;
            }
        }
        catch {}

        response.writeHead (404).end();
    });

    await new Promise ((resolve) => server.listen (0, "127.0.0.1", resolve));

    return {
        url: `http://127.0.0.1:${server.address().port}`,
        close: () => new Promise ((resolve) => server.close (resolve))
    };
}

export async function launchBrowser()
{
    const userDataDir = await mkdtemp (path.join (tmpdir (), "murk-page-"));

    const context = await chromium.launchPersistentContext (userDataDir, {
        executablePath: "/usr/bin/chromium",
        headless: true,
        args: ["--no-sandbox", "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync"],
        viewport: { width: 715, height: 400 }
    });

    return {
        context,
        close: async () => { await context.close(); await rm (userDataDir, { recursive: true, force: true }); }
    };
}

// A new page whose native binding records every message the page sends.
export async function openPage (browser, url)
{
    const page = await browser.context.newPage();
    const errors = [];
    page.on ("pageerror", (error) => errors.push (error));

    await page.addInitScript (() =>
    {
        window.sentMessages = [];
        window.cmaj_sendMessageToServer = (text) => window.sentMessages.push (JSON.parse (text));
    });

    await page.goto (url);
    page.errors = errors;
    return page;
}

export async function sentMessages (page)
{
    return page.evaluate (() => window.sentMessages);
}

export async function clearSentMessages (page)
{
    await page.evaluate (() => { window.sentMessages.length = 0; });
}

export async function waitForSentMessages (page, type, count)
{
    await page.waitForFunction (([type, count]) => window.sentMessages.filter ((m) => m.type === type).length >= count,
                                [type, count]);
}

export async function deliver (page, message)
{
    await page.evaluate ((message) => window.cmaj_deliverMessageFromServer (message), message);
}

export function statusMessage (manifest, extra = {})
{
    return { type: "status", message: { text: "Loaded: " + manifest.name, error: false, manifest, host: "Murk (test)", ...extra } };
}

export async function deliverParameterValue (page, endpointID, value)
{
    await deliver (page, { type: "param_value", message: { endpointID, value } });
}

export async function saveScreenshot (page, name)
{
    await mkdir (artifactDir, { recursive: true });
    const file = path.join (artifactDir, name);
    await page.screenshot ({ path: file });
    return file;
}

/// For a test file: reads the manifest, starts the server and the browser before its tests and
/// closes both after them. The returned object's fields are set once the tests run.
export function useServerAndBrowser()
{
    const session = {};

    before (async () =>
    {
        session.manifest = await readManifest();
        session.server = await startServer();
        session.browser = await launchBrowser();
    });

    after (async () =>
    {
        await session.browser?.close();
        await session.server?.close();
    });

    return session;
}
