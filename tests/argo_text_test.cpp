// The texts of a manifest as the engine and Kubernetes treat them: which "{{" tags the engine
// would act on, "$" written so that Kubernetes' expansion gives the text back, and the blanks
// around or inside a text.
#include "handoff/argo_text.h"

#include <gtest/gtest.h>

#include <string>

namespace plek::handoff {
namespace {

// Expects the first tag the engine would act on, braces included, or nothing. The search goes on
// past a tag left alone and starts at the innermost opening, so "{{{{workflow.name}}" yields
// "{{workflow.name}}". An unclosed tag is returned up to the end of the text. Roots such as
// "workflow" need their dot, and "=" marks an expression only directly behind the braces.
TEST(ArgoTextTest, EngineTag) {
  static const struct {
    const char* name;
    std::string text;
    std::string want;  // Empty: the engine leaves the text alone.
  } kCases[] = {
      {"a global variable", "run {{workflow.name}} now", "{{workflow.name}}"},
      {"the pod's name", "{{pod.name}}", "{{pod.name}}"},
      {"the node's name", "{{node.name}}", "{{node.name}}"},
      {"an input the manifest has not", "{{inputs.parameters.x}}", "{{inputs.parameters.x}}"},
      {"an output path", "{{outputs.parameters.x.path}}", "{{outputs.parameters.x.path}}"},
      {"a step", "{{steps.a.ip}}", "{{steps.a.ip}}"},
      {"a task", "{{tasks.a.outputs.result}}", "{{tasks.a.outputs.result}}"},
      {"a loop item", "{{item}}", "{{item}}"},
      {"what the engine's check takes for an item", "{{items}}", "{{items}}"},
      {"the retry count", "{{retries}}", "{{retries}}"},
      {"the last retry", "{{lastRetry.exitCode}}", "{{lastRetry.exitCode}}"},
      {"an expression", "{{=1+1}}", "{{=1+1}}"},
      {"a bad expression", "{{= nope(}}", "{{= nope(}}"},
      {"spaces inside", "{{  workflow.uid  }}", "{{  workflow.uid  }}"},
      {"a tab inside", "{{\tworkflow.uid}}", "{{\tworkflow.uid}}"},
      {"unclosed: a later text of the template may close it", "x {{workflow.name",
       "{{workflow.name"},
      {"one inside another", "{{{{workflow.name}}", "{{workflow.name}}"},
      {"after a tag left alone", "{{.Name}} {{workflow.name}}", "{{workflow.name}}"},
      {"a Go template", "{{.Name}}", ""},
      {"a Helm value", "{{ .Values.x }}", ""},
      {"a lone opening", "{{", ""},
      {"a lone closing", "}}", ""},
      {"a variable of another tool", "{{user.name}}", ""},
      {"a name only like a variable", "{{podname}}", ""},
      {"a root without its dot", "{{workflow}}", ""},
      {"upper case", "{{Workflow.name}}", ""},
      {"single braces", "{workflow.name}", ""},
      {"braces apart", "{ {workflow.name}}", ""},
      {"an expression after a space is no expression", "{{ =1}}", ""},
      {"empty", "", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(EngineTag(c.text), c.want) << c.name << ": " << c.text;
  }
}

// Doubles each "$", whether or not a parenthesis follows, because Kubernetes reads "$$" as one
// "$". So "$$(MODEL)" comes out as the text "$(MODEL)" and not as the variable's value, and "$$5"
// needs four signs to survive.
TEST(ArgoTextTest, KubernetesLiteral) {
  static const struct {
    std::string text;
    std::string want;
  } kCases[] = {
      {"plain", "plain"}, {"$(MODEL)", "$$(MODEL)"}, {"cost=$$5", "cost=$$$$5"},
      {"$", "$$"},        {"a$b$", "a$$b$$"},        {"${HOME}", "$${HOME}"},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(KubernetesLiteral(c.text), c.want) << c.text;
}

// The two checks differ in place and in kind: one finds ASCII blanks anywhere, the other looks at
// both ends and also knows blanks outside ASCII. A no-break space at the end is thus reported by
// the second alone, and in the middle by neither. Some literals are split because a hexadecimal
// escape would take a following "a" or "b" as one more digit.
TEST(ArgoTextTest, Blanks) {
  static const struct {
    std::string text;
    bool inside;  // HasAsciiBlank
    bool at_end;  // HasBlankAtAnEnd
  } kCases[] = {
      {"registry.example.org/a:1", false, false},
      {"python3 -m app", true, false},
      {" a", true, true},
      {"a ", true, true},
      {"a\t", true, true},
      {"a\n", true, true},
      {"\ra", true, true},
      {"a\vb", true, false},
      {"a\fb", true, false},
      {"a\xc2\xa0", false, true},  // no-break space
      {"\xe2\x80\x83"
       "a",
       false, true},                   // em space
      {"a\xe3\x80\x80", false, true},  // ideographic space
      {"a\xc2\xa0"
       "b",
       false, false},
      {"caf\xc3\xa9", false, false},
      {"", false, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(HasAsciiBlank(c.text), c.inside) << c.text;
    EXPECT_EQ(HasBlankAtAnEnd(c.text), c.at_end) << c.text;
  }
}

}  // namespace
}  // namespace plek::handoff
