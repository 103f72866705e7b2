/*
 * Holds one completion script template per shell and fills in the program's name, its identifier
 * form and the request command. The scripts share one protocol: run the program with the finished
 * words and the partial word, read one candidate per line with an optional tab and description,
 * and take the last line as ":" and a number. Bit 1 of that number suppresses the space after a
 * candidate (bash, zsh, PowerShell); bit 2 suppresses file completion when there are no candidates
 * (bash, zsh, fish). Output without the final ":" line is ignored.
 */
#include "platform/cli/shell_scripts.h"

#include "platform/cli/builtin_commands.h"

namespace tolvex::cli {
namespace {

// Replaces each "@NAME@" of the template: @PROG@ the program, @ID@ its
// identifier, @REQUEST@ the request command's name.
std::string Fill(std::string_view tmpl, std::string_view program, bool with_descriptions) {
  const std::string id = ShellIdentifier(program);
  // Descriptions are switched by the request name alone; the templates accept candidate lines with
  // and without a tab.
  const std::string_view request = with_descriptions ? kCompleteRequest : kCompleteRequestNoDesc;
  std::string out;
  for (std::size_t i = 0; i < tmpl.size();) {
    // Near the end of the template substr returns fewer characters than the key, so the comparison
    // fails without reading past the end.
    auto take = [&](std::string_view key, std::string_view value) {
      if (tmpl.substr(i, key.size()) != key) return false;
      out += value;
      i += key.size();
      return true;
    };
    // Inserted values are not scanned again, since i moves past the key in the template only. An
    // "@" that starts none of the keys, as in the shell's own ${words[@]}, is copied as it stands.
    if (take("@PROG@", program) || take("@ID@", id) || take("@REQUEST@", request)) continue;
    out += tmpl[i++];
  }
  return out;
}

// _get_comp_words_by_ref with -n "=:" rejoins words that bash splits at those characters, but bash
// still replaces only the text after the last one. For "--output=js" keep is 9, so the candidate
// "--output=json" is offered as "json". A single candidate is returned without its description,
// because bash would insert that text into the command line; with several, bash lists them, and
// the padding to width aligns the descriptions.
constexpr std::string_view kBash = R"SH(# bash completion for @PROG@
# Load with: source <(@PROG@ completion bash)

__@ID@_complete() {
    local cur words cword
    if declare -F _get_comp_words_by_ref >/dev/null 2>&1; then
        _get_comp_words_by_ref -n "=:" cur words cword
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi
    COMPREPLY=()

    local out
    out=$("${words[0]}" @REQUEST@ "${words[@]:1:cword-1}" "$cur" 2>/dev/null) || return 0
    local -a lines
    mapfile -t lines <<<"$out"
    local last=${lines[${#lines[@]}-1]}
    [[ $last == :* ]] || return 0
    local directive=${last#:}
    unset 'lines[${#lines[@]}-1]'

    # The shell split the word at "=" and ":"; only the text after the last
    # of them is replaced, so that much of each candidate is cut off.
    local i c keep=0
    for (( i = ${#cur} - 1; i >= 0; i-- )); do
        c=${cur:i:1}
        if [[ ( $c == "=" || $c == ":" ) && $COMP_WORDBREAKS == *"$c"* ]]; then
            keep=$((i + 1))
            break
        fi
    done

    local line value width=0
    local -a values=() descs=()
    for line in "${lines[@]}"; do
        [[ -n $line ]] || continue
        value=${line%%$'\t'*}
        values+=("${value:keep}")
        if [[ $line == *$'\t'* ]]; then descs+=("${line#*$'\t'}"); else descs+=(""); fi
        (( ${#value} - keep > width )) && width=$(( ${#value} - keep ))
    done

    if (( ${#values[@]} == 0 )); then
        if (( (directive & 2) == 0 )); then
            compopt -o default 2>/dev/null
        fi
        return 0
    fi
    if (( directive & 1 )); then
        compopt -o nospace 2>/dev/null
    fi
    if (( ${#values[@]} == 1 )); then
        COMPREPLY=("${values[0]}")
        return 0
    fi
    for i in "${!values[@]}"; do
        if [[ -n ${descs[i]} ]]; then
            COMPREPLY+=("$(printf '%-*s  (%s)' "$width" "${values[i]}" "${descs[i]}")")
        else
            COMPREPLY+=("${values[i]}")
        fi
    done
}

complete -F __@ID@_complete @PROG@
)SH";

// The (Q) flag strips shell quoting so that the program sees plain words. _describe splits at the
// first unescaped colon, hence "a:b" is passed as "a\:b" before the description is joined on. The
// closing test separates two ways of loading: when autoloaded, the file's body runs as the
// function itself and must complete at once; when sourced, it only registers the function with
// compdef.
constexpr std::string_view kZsh = R"SH(#compdef @PROG@
# zsh completion for @PROG@
# Load with: source <(@PROG@ completion zsh)   (after compinit)

_@ID@() {
    local out directive line value
    local -a lines candidates
    out=$("${words[1]}" @REQUEST@ "${(@Q)words[2,CURRENT-1]}" "${(Q)words[CURRENT]}" 2>/dev/null) || return 1
    lines=("${(@f)out}")
    [[ ${lines[-1]} == :* ]] || return 1
    directive=${lines[-1]#:}
    for line in "${(@)lines[1,-2]}"; do
        [[ -n $line ]] || continue
        value=${line%%$'\t'*}
        value=${value//:/\\:}
        if [[ $line == *$'\t'* ]]; then
            candidates+=("$value:${line#*$'\t'}")
        else
            candidates+=("$value")
        fi
    done
    if (( ${#candidates} == 0 )); then
        if (( (directive & 2) == 0 )); then
            _files
            return
        fi
        return 1
    fi
    if (( directive & 1 )); then
        _describe -t @ID@-candidates '@PROG@' candidates -S ''
    else
        _describe -t @ID@-candidates '@PROG@' candidates
    fi
}

if [[ ${funcstack[1]} == _@ID@ ]]; then
    _@ID@ "$@"
else
    compdef _@ID@ @PROG@
fi
)SH";

// The first token is the program and is removed, so that only its arguments are passed on.
// Candidate lines are printed unchanged because fish itself reads a tab as the start of a
// description. "complete -e" drops earlier rules for the program, and -f turns off fish's own file
// completion, so files appear only through __fish_complete_path.
constexpr std::string_view kFish = R"SH(# fish completion for @PROG@
# Load with: @PROG@ completion fish | source

function __@ID@_complete
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l program $tokens[1]
    set -e tokens[1]
    set -l out ($program @REQUEST@ $tokens $current 2>/dev/null)
    or return
    string match -q -- ':*' $out[-1]
    or return
    set -l directive (string sub -s 2 -- $out[-1])
    set -e out[-1]
    if test (count $out) -eq 0
        if test (math "bitand($directive, 2)") -eq 0
            __fish_complete_path $current
        end
        return
    end
    printf '%s\n' $out
end

complete -c @PROG@ -e
complete -c @PROG@ -f -a '(__@ID@_complete)'
)SH";

// The @( ) wrappers keep a single result an array; otherwise $out[-1] would be a character of a
// string, not the last line. The word under the cursor is taken off $words because it is passed
// separately as $partial. Values with white space are put in single quotes with inner quotes
// doubled, so "it's ok" becomes 'it''s ok'. An absent description is replaced by the value, since
// CompletionResult does not accept an empty tooltip.
constexpr std::string_view kPowerShell = R"SH(# powershell completion for @PROG@
# Load with: @PROG@ completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName '@PROG@' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    $elements = @($CommandAst.CommandElements |
        Where-Object { $_.Extent.StartOffset -lt $CursorPosition } |
        ForEach-Object { $_.Extent.Text })
    $program = $elements[0]
    $words = @()
    if ($elements.Count -gt 1) { $words = @($elements[1..($elements.Count - 1)]) }
    # The word under the cursor is passed on its own, as the partial word.
    if ($WordToComplete -ne '' -and $words.Count -gt 0) {
        if ($words.Count -gt 1) { $words = @($words[0..($words.Count - 2)]) } else { $words = @() }
    }
    $partial = $WordToComplete
    $version = $PSVersionTable.PSVersion
    $dropsEmpty = $version.Major -lt 7 -or ($version.Major -eq 7 -and $version.Minor -lt 3)
    if ($partial -eq '' -and $dropsEmpty) {
        # Older versions drop empty arguments of native commands.
        $partial = '""'
    }

    $out = @(& $program @REQUEST@ @words $partial 2>$null)
    if ($out.Count -eq 0 -or -not $out[-1].StartsWith(':')) { return }
    $directive = [int]$out[-1].Substring(1)
    $lines = @()
    if ($out.Count -gt 1) { $lines = @($out[0..($out.Count - 2)]) }

    foreach ($line in $lines) {
        if ($line -eq '') { continue }
        $parts = $line -split "`t", 2
        $value = $parts[0]
        $description = if ($parts.Count -gt 1 -and $parts[1] -ne '') { $parts[1] } else { $value }
        $text = $value
        if ($text -match '\s') { $text = "'" + ($text -replace "'", "''") + "'" }
        if (($directive -band 1) -eq 0) { $text = $text + ' ' }
        [System.Management.Automation.CompletionResult]::new($text, $value, 'ParameterValue', $description)
    }
}
)SH";

}  // namespace

// Works byte by byte: "my-app" becomes "my_app", and a two-byte UTF-8 letter becomes two
// underscores. Different programs can share an identifier, as "a-b" and "a.b" do.
std::string ShellIdentifier(std::string_view program) {
  std::string out(program);
  for (char& c : out) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) c = '_';
  }
  return out;
}

std::string BashCompletionScript(std::string_view program, bool with_descriptions) {
  return Fill(kBash, program, with_descriptions);
}

std::string ZshCompletionScript(std::string_view program, bool with_descriptions) {
  return Fill(kZsh, program, with_descriptions);
}

std::string FishCompletionScript(std::string_view program, bool with_descriptions) {
  return Fill(kFish, program, with_descriptions);
}

std::string PowerShellCompletionScript(std::string_view program, bool with_descriptions) {
  return Fill(kPowerShell, program, with_descriptions);
}

}  // namespace tolvex::cli
