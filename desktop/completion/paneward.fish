# fish completion for paneward: the commands, their options, and the names of the saved
# window states (from `paneward states`) after `apply`.

# The names of `paneward states`: each state's line is "  NAME  [SCOPE]  SHORTCUT".
function __paneward_state_names
    paneward states 2>/dev/null | sed -n 's/^  \(.*\)  \[[^]]*\].*$/\1/p' | sort -u
end

set -l commands states diagnose apply help
complete -c paneward -f
complete -c paneward -n "not __fish_seen_subcommand_from $commands" -a states -d 'Print the saved window states'
complete -c paneward -n "not __fish_seen_subcommand_from $commands" -a diagnose -d 'Print what a bug report needs'
complete -c paneward -n "not __fish_seen_subcommand_from $commands" -a apply -d 'Apply a saved window state to the focused window'
complete -c paneward -n "not __fish_seen_subcommand_from $commands" -a help -d 'Print the usage'
complete -c paneward -n "not __fish_seen_subcommand_from $commands" -s h -l help -d 'Print the usage'
complete -c paneward -n "not __fish_seen_subcommand_from $commands" -l version -d 'Print the version and the build'
complete -c paneward -n "__fish_seen_subcommand_from states" -l json -d 'Print the states as JSON'
complete -c paneward -n "__fish_seen_subcommand_from apply; and not __fish_seen_argument -l app" -l app -r -d 'Only a state saved for this application'
complete -c paneward -n "__fish_seen_subcommand_from apply; and test (count (commandline -opc)) -eq 2" -a '(__paneward_state_names)' -d 'Window state'
