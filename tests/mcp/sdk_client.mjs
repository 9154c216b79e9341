// Drives the Veltrada MCP server with the official MCP client library, as an AI client would:
// connect (initialise), list the tools, call the given tools in order, and print one JSON
// object with what the server answered.
//   node sdk_client.mjs http <url> '<calls>'
//   node sdk_client.mjs stdio <program> '<calls>'
// <calls> is a JSON list of {"name": ..., "arguments": {...}}. The console program gets this
// process's environment.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [mode, target, callsText] = process.argv.slice(2);
const calls = JSON.parse(callsText ?? "[]");

const transport =
  mode === "http"
    ? new StreamableHTTPClientTransport(new URL(target))
    : new StdioClientTransport({ command: target, args: [], env: { ...process.env } });
const client = new Client({ name: "veltrada-e2e", version: "1.0.0" });
const errors = [];
client.onerror = (error) => errors.push(String(error));

await client.connect(transport);
const out = {
  server: client.getServerVersion(),
  capabilities: client.getServerCapabilities(),
  instructions: client.getInstructions(),
  protocolVersion: transport.protocolVersion ?? null,
  tools: (await client.listTools()).tools,
  ping: await client.ping(),
  calls: [],
};
for (const call of calls) out.calls.push(await client.callTool(call));
await client.close();
out.errors = errors;
process.stdout.write(JSON.stringify(out) + "\n");
