// What the engine and Kubernetes do to the texts of a manifest before a container sees them: the
// engine substitutes or evaluates its template tags ("{{workflow.name}}", "{{=1+1}}") anywhere in
// a template and has no escape for them; Kubernetes expands "$(NAME)" and folds "$$" into "$" in a
// container's command, args and env values. Also the blanks that the engine and Kubernetes take
// differently from a catalog.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace plek::handoff {

// The first template tag in `text` that the engine would act on, from its "{{" to its "}}" (or to
// the end of `text` when no "}}" follows, as the template's next text may close it); empty when
// there is none. A tag counts when "=" follows its "{{" right away (an expression, evaluated), or
// when after blanks it begins with a variable the engine substitutes or refuses when it cannot:
// "item", "workflow.", "inputs.", "outputs.", "steps.", "tasks.", "pod.", "node.", "lastRetry."
// or "retries". Every "{{" counts, one inside another tag included. "{{.Name}}", "{{ user }}",
// "{{ =1}}" or a lone "{{" do not.
std::string_view EngineTag(std::string_view text);

// `text` with every "$" written "$$", so that Kubernetes' expansion of a command, an argument or
// an env value gives the container `text` itself.
std::string KubernetesLiteral(std::string_view text);

// True when `text` holds an ASCII blank (space, tab, line break, vertical tab, form feed).
bool HasAsciiBlank(std::string_view text);

// True when `text` begins or ends with white space as Kubernetes trims it: an ASCII blank or a
// Unicode white space character (U+0085, U+00A0, U+2000 to U+200A, U+2028 ...), in UTF-8.
bool HasBlankAtAnEnd(std::string_view text);

}  // namespace plek::handoff
