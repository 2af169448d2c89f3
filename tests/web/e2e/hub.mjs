// Starts what the browser test talks to: the real hub (the console on the offscreen platform,
// which serves the web companion) on a fresh data folder, with simulated agents; or nothing at all
// when ZENTAVO_WEB_URL points at a hub that is already running.
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceRoot = path.resolve(here, "../../..");
const buildDir = process.env.ZENTAVO_BUILD_DIR || path.join(sourceRoot, "build");

export const PASSWORD = process.env.ZENTAVO_WEB_PASSWORD || "e2e-operator-pass";
export const USER = process.env.ZENTAVO_WEB_USER || "admin";
export const PACKAGE = { name: "Two hours", minutes: 120, price_pkr: 250 };
// A full floor, so that finding one PC among many is tried for real (about 2 s more to connect).
export const SIMULATED_PCS = Number(process.env.ZENTAVO_E2E_PCS || 100);

// The settings and packages tables as the hub's file format has them; the hub creates the rest
// and leaves these as they are.
const SEED_SQL = (webPort) => `
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS packages (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
    minutes INTEGER NOT NULL, price_pkr INTEGER NOT NULL, active INTEGER NOT NULL DEFAULT 1);
INSERT INTO settings (key, value) VALUES ('web_port', '${webPort}');
INSERT INTO packages (name, minutes, price_pkr) VALUES
    ('${PACKAGE.name}', ${PACKAGE.minutes}, ${PACKAGE.price_pkr});
`;

export function freePort() {
    return new Promise((resolve, reject) => {
        const server = net.createServer();
        server.once("error", reject);
        server.listen(0, "127.0.0.1", () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
    });
}

async function waitForHttp(url, child, timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
        if (child && child.exitCode !== null) throw new Error("the hub exited with " + child.exitCode);
        try {
            const response = await fetch(url, { redirect: "manual" });
            if (response.status === 200) return;
        } catch (_) { /* not listening yet */ }
        await new Promise((r) => setTimeout(r, 200));
    }
    throw new Error("the web companion did not answer at " + url);
}

function spawnLogged(command, args, options, logPath) {
    const log = fs.openSync(logPath, "w");
    const child = spawn(command, args, { ...options, stdio: ["ignore", log, log] });
    child.logPath = logPath;
    return child;
}

function stop(child) {
    if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
    return new Promise((resolve) => {
        const timer = setTimeout(() => child.kill("SIGKILL"), 3000);
        child.once("exit", () => {
            clearTimeout(timer);
            resolve();
        });
        child.kill("SIGTERM");
    });
}

// Returns { baseUrl, stop(), kill(), pause(), resume(), startRequester(), logs } for the test;
// kill() ends the hub at once, as a power cut would, and leaves the agents running; pause() stops
// the hub where it stands (it answers nothing, its sockets stay open) until resume().
// `pcs` simulated PCs come up (a full floor unless the test needs fewer).
export async function startHub({ pcs = SIMULATED_PCS } = {}) {
    if (process.env.ZENTAVO_WEB_URL)
        return { baseUrl: process.env.ZENTAVO_WEB_URL.replace(/\/$/, ""), stop: async () => {}, kill: null,
                 pause: null, resume: null, startRequester: null, logs: [] };

    const hubBin = process.env.ZENTAVO_HUB_BIN || path.join(buildDir, "ZentavoHQ-Server");
    const simBin = process.env.ZENTAVO_AGENT_SIM_BIN || path.join(buildDir, "tools", "zentavohq-agent-sim");
    for (const bin of [hubBin, simBin])
        if (!fs.existsSync(bin)) throw new Error(bin + " is missing: build the tree first");

    const dataRoot = fs.mkdtempSync(path.join(os.tmpdir(), "zentavo-e2e-"));
    const dataDir = path.join(dataRoot, "ZentavoHQ");
    fs.mkdirSync(dataDir, { recursive: true });
    const webPort = await freePort();
    const agentPort = await freePort();
    execFileSync("sqlite3", [path.join(dataDir, "zentavohq-hub.sqlite")], { input: SEED_SQL(webPort) });

    const env = {
        ...process.env,
        QT_QPA_PLATFORM: "offscreen",
        PROGRAMDATA: dataRoot,
        LOCALAPPDATA: dataRoot,
        HOME: dataRoot,
        ZENTAVOHQ_ADMIN_PASSWORD: PASSWORD,
        // Loopback only, on ports of its own, so that nothing else on the machine is in the way.
        ZENTAVOHQ_HUB_HOST: "127.0.0.1",
        ZENTAVOHQ_HUB_TCP_PORT: String(agentPort),
        ZENTAVOHQ_HUB_UDP_PORT: "0",
    };
    const hub = spawnLogged(hubBin, [], { env, cwd: dataRoot }, path.join(dataRoot, "hub.log"));
    const baseUrl = "http://127.0.0.1:" + webPort;
    let agents = null;
    try {
        await waitForHttp(baseUrl + "/login", hub, 20000);
        const simArgs = (process.env.ZENTAVO_AGENT_SIM_ARGS ||
                         `--host 127.0.0.1 --port ${agentPort} --pcs ${pcs}`).split(/\s+/);
        agents = spawnLogged(simBin, simArgs, { env, cwd: dataRoot }, path.join(dataRoot, "agents.log"));
    } catch (error) {
        await stop(hub);
        throw new Error(error.message + "\n" + fs.readFileSync(hub.logPath, "utf8"));
    }
    const requesters = [];
    return {
        baseUrl,
        logs: [hub.logPath, agents.logPath],
        pause: () => hub.kill("SIGSTOP"),
        resume: () => hub.kill("SIGCONT"),
        // One more PC, after the others, whose agent asks for `minutes` more every `everySeconds`
        // while it has a session; stop() takes it off the network.
        startRequester: (minutes, everySeconds) => {
            const index = requesters.length;
            const args = ["--host", "127.0.0.1", "--port", String(agentPort), "--pcs", "1",
                          "--first-pc", String(SIMULATED_PCS + 1 + index),
                          "--request-extend", String(minutes), "--every", String(everySeconds)];
            const child = spawnLogged(simBin, args, { env, cwd: dataRoot }, path.join(dataRoot, `requester-${index}.log`));
            requesters.push(child);
            return { stop: () => stop(child) };
        },
        kill: () => new Promise((resolve) => {
            if (hub.exitCode !== null || hub.signalCode !== null) return resolve();
            hub.once("exit", () => resolve());
            hub.kill("SIGKILL");
        }),
        stop: async () => {
            hub.kill("SIGCONT");
            for (const child of requesters) await stop(child);
            await stop(agents);
            await stop(hub);
            if (!process.env.ZENTAVO_E2E_KEEP) fs.rmSync(dataRoot, { recursive: true, force: true });
        },
    };
}
