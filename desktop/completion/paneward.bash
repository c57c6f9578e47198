# bash completion for paneward: the commands, their options, and the names of the saved
# window states (from `paneward states`) after `apply`.

# The names of `paneward states`: each state's line is "  NAME  [SCOPE]  SHORTCUT".
_paneward_state_names() {
  paneward states 2>/dev/null | sed -n 's/^  \(.*\)  \[[^]]*\].*$/\1/p' | sort -u
}

_paneward() {
  local cur="${COMP_WORDS[COMP_CWORD]}" prev="${COMP_WORDS[COMP_CWORD - 1]}"
  COMPREPLY=()
  if [ "$COMP_CWORD" -eq 1 ]; then
    mapfile -t COMPREPLY < <(compgen -W "states diagnose apply help -h --help --version" -- "$cur")
    return
  fi
  case "${COMP_WORDS[1]}" in
    states)
      [ "$COMP_CWORD" -eq 2 ] && mapfile -t COMPREPLY < <(compgen -W "--json" -- "$cur")
      ;;
    apply)
      if [ "$prev" = --app ]; then
        return
      elif [ "$COMP_CWORD" -eq 2 ]; then
        local name
        while IFS= read -r name; do
          [[ "$name" == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
        done < <(_paneward_state_names)
      elif [[ " ${COMP_WORDS[*]} " != *" --app "* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--app" -- "$cur")
      fi
      ;;
  esac
}

complete -F _paneward paneward
