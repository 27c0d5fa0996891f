// The names an Argo Workflow manifest gives the parts of a workflow: DNS-1123 labels for tasks,
// templates and the workflow, the environment variable names of a task's inputs and outputs, and
// the Kubernetes label rules that a node selector must meet.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plek::handoff {

// The longest DNS-1123 label.
inline constexpr size_t kMaxLabel = 63;

// `text` as a DNS-1123 label of at most `max` bytes (at least 1): ASCII letters in lower case,
// every other byte outside [a-z0-9-] as "-", runs of "-" folded into one, no "-" at either end,
// cut to `max` bytes (and trimmed of a "-" the cut leaves at the end). Empty when nothing is left.
std::string DnsLabel(std::string_view text, size_t max = kMaxLabel);

// One DNS-1123 label for each of `keys`, in order, none equal to another nor to one of
// `reserved`. A key keeps its DnsLabel when no other key or reserved name has it; among keys
// that share a label the first keeps it. The others, and keys whose label is empty (`fallback`
// then stands in for it), get the first free "-2", "-3" ... suffix, the label cut to leave room.
std::vector<std::string> UniqueLabels(const std::vector<std::string>& keys,
                                      const std::vector<std::string>& reserved,
                                      std::string_view fallback);

// What is put before a task name that the engine's dependency expressions would misread.
inline constexpr char kTaskPrefix[] = "t-";

// The DnsLabel of `key` as a task name: with kTaskPrefix before it (and cut to kMaxLabel again)
// when it begins with a digit (the engine refuses a task that has dependencies and such a name,
// and a dependency on one fails at run time) or is a keyword or a built-in function of the
// engine's expression language ("in", "not", "true", "nil", "split" ...). Empty when the label is.
std::string TaskLabel(std::string_view key);

// As UniqueLabels, with TaskLabel in place of DnsLabel; `fallback` is taken as it is.
std::vector<std::string> UniqueTaskLabels(const std::vector<std::string>& keys,
                                          const std::vector<std::string>& reserved,
                                          std::string_view fallback);

// `text` as a Kubernetes label value: every run of bytes outside [A-Za-z0-9._-] as one "-", no
// byte other than a letter or digit at either end, cut to kMaxLabel bytes. Empty when nothing is
// left.
std::string LabelValue(std::string_view text);

// Why no cluster, or not every cluster, takes `name` as an environment variable's name, as a
// phrase ("has a name with a control byte ..."); empty when every cluster takes it: a name of
// [-._a-zA-Z0-9] that does not begin with a digit. Kubernetes 1.32 and later take any printable
// ASCII but "=", older clusters only those.
std::string EnvNameFault(std::string_view name);

// `key` in upper case with every byte outside [A-Z0-9_] as "_": the <KEY> of PLEK_INPUT_<KEY>.
std::string EnvKey(std::string_view key);

// True when `text` is a Kubernetes label value that is not empty: at most 63 bytes of
// [A-Za-z0-9._-], beginning and ending with a letter or digit.
bool IsLabelValue(std::string_view text);

// True when `text` is a Kubernetes label key: an optional DNS-1123 subdomain prefix of at most
// 253 bytes and "/", then a name that IsLabelValue accepts.
bool IsLabelKey(std::string_view text);

// True when `text` is a DNS-1123 label: 1 to 63 bytes of [a-z0-9-], beginning and ending with a
// letter or digit.
bool IsDnsLabel(std::string_view text);

// True when `text` is a DNS-1123 subdomain: at most 253 bytes of dot-separated DNS-1123 labels.
bool IsDnsSubdomain(std::string_view text);

// True when `text` can name a Workflow: a DNS-1123 subdomain of at most kMaxLabel bytes, as the
// engine takes no longer workflow names.
bool IsWorkflowName(std::string_view text);

// True when `text` is an extended resource name: a DNS-1123 subdomain prefix, "/", and a name
// that IsLabelValue accepts, not holding "kubernetes.io/" (Kubernetes keeps those names for
// itself), and short enough that its quota name "requests.<text>" is a label key too.
bool IsExtendedResourceName(std::string_view text);

}  // namespace plek::handoff
