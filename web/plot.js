// The latency of the last exchanges as bars against their wire time (the
// least the bytes take at 38400 8N1), in inline SVG: a slow or failing
// line is seen at a glance.
"use strict";

const SVG_NS = "http://www.w3.org/2000/svg";
const PLOT_WIDTH = 600;
const PLOT_HEIGHT = 120;

// The time `bytes` take at 38400 baud, 10 bits a byte, in ms.
function wireMs(bytes) { return bytes * 10 * 1000 / 38400; }

// Bytes in a hex text "02 87 01".
function hexCount(hex) { return String(hex || "").split(/\s+/).filter(Boolean).length; }

function svgElement(name, attributes, text) {
  const element = document.createElementNS(SVG_NS, name);
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, value);
  if (text !== undefined) element.textContent = text;
  return element;
}

// records: oldest first, each {latency_ms, request, reply, failed}.
function drawPlot(svg, records) {
  svg.replaceChildren();
  const shown = records.filter((r) => typeof r.latency_ms === "number");
  if (shown.length === 0) {
    svg.append(svgElement("text", {x: 8, y: 20, class: "plot-label"}, "No exchanges yet"));
    return;
  }
  const wires = shown.map((r) => wireMs(hexCount(r.request) + hexCount(r.reply)));
  const latencies = shown.map((r) => Math.max(0, r.latency_ms));
  const top = Math.max(1, ...latencies, ...wires) * 1.15;
  const y = (ms) => PLOT_HEIGHT - 14 - (ms / top) * (PLOT_HEIGHT - 24);
  const step = PLOT_WIDTH / shown.length;
  const bar = Math.max(1, step * 0.6);
  shown.forEach((r, i) => {
    const x = i * step + (step - bar) / 2;
    const height = Math.max(1, y(0) - y(latencies[i]));
    svg.append(svgElement("rect", {x, y: y(0) - height, width: bar, height, class: r.failed ? "bar failed" : "bar"}));
    svg.append(svgElement("line", {x1: x - 1, x2: x + bar + 1, y1: y(wires[i]), y2: y(wires[i]), class: "wire"}));
    if (r.failed) svg.append(svgElement("text", {x: x + bar / 2, y: 10, class: "plot-fail"}, "✗"));
  });
  svg.append(svgElement("line", {x1: 0, x2: PLOT_WIDTH, y1: y(0), y2: y(0), class: "axis"}));
  svg.append(svgElement("text", {x: 4, y: PLOT_HEIGHT - 2, class: "plot-label"},
                        "0 ms — top " + top.toFixed(1) + " ms"));
}
