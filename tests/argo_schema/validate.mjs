// Checks Argo Workflow documents against the engine's published schema.
//   node validate.mjs FILE.json...
// Each FILE holds one Workflow as JSON (the YAML manifest as a YAML reader gives it). Prints one
// line per file; exits 1 when any is refused, 2 when a file cannot be read.
import { readFileSync } from "node:fs";
import { Workflow } from "@kubernetes-models/argo-workflows/argoproj.io/v1alpha1/Workflow";

let refused = 0;
for (const file of process.argv.slice(2)) {
  let doc;
  try {
    doc = JSON.parse(readFileSync(file, "utf8"));
  } catch (err) {
    console.log(`unreadable ${file}: ${err.message}`);
    process.exit(2);
  }
  try {
    new Workflow(doc).validate();
    console.log(`valid ${file}`);
  } catch (err) {
    console.log(`refused ${file}: ${err.message}`);
    refused++;
  }
}
process.exit(refused > 0 ? 1 : 0);
