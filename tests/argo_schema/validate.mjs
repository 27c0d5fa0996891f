// Checks Argo Workflow documents against the engine's published schema.
//   node validate.mjs FILE...
// Each FILE holds one Workflow: YAML as plek-inspect --format argo prints it (read as YAML 1.1,
// as the engine's Go readers do), or JSON when its name ends in ".json". Prints one line per
// file; exits 1 when any is refused, 2 when a file cannot be read.
import { readFileSync } from "node:fs";
import { parse } from "yaml";
import { Workflow } from "@kubernetes-models/argo-workflows/argoproj.io/v1alpha1/Workflow";

let refused = 0;
for (const file of process.argv.slice(2)) {
  let doc;
  try {
    const text = readFileSync(file, "utf8");
    doc = file.endsWith(".json") ? JSON.parse(text) : parse(text, { version: "1.1" });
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
