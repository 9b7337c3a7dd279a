# bash completion for brindlekeep, written by `brindlekeep completion bash`.
# Load it with `source <(brindlekeep completion bash)` in ~/.bashrc, or install it as
# brindlekeep in a bash-completion completions directory.

_brindlekeep_files() {
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

# The program a command starts and its arguments, from word $1 on.
_brindlekeep_program() {
    if declare -F _command_offset >/dev/null; then
        _command_offset "$1"
    elif ((COMP_CWORD == $1)); then
        mapfile -t COMPREPLY < <(compgen -c -- "$cur")
    else
        _brindlekeep_files
    fi
}

_brindlekeep() {
    local cur=${COMP_WORDS[COMP_CWORD]} command=${COMP_WORDS[1]}
    local i word value= operands=0
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W '--help -h --version' -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W 'help version login logout whoami status update completion projects envs link trust secrets ls get set unset rm import export inject run' -- "$cur")
        fi
        return
    fi
    # With the default COMP_WORDBREAKS, --flag=value arrives as three words.
    for ((i = 2; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == = ]]; then value=${COMP_WORDS[i - 1]}; continue; fi
        if [[ -n $value ]]; then value=; continue; fi
        case $word in
        --)
            case $command in
            run) _brindlekeep_program $((i + 1)) ;;
            esac
            return ;;
        --project | --env | --note | --format | --input | --output | --watch-interval | --watch-grace | --token | --server | --fallback | --fallback-max-age) value=$word ;;
        -*) ;;
        *) operands=$((operands + 1)) ;;
        esac
    done
    if [[ $cur == = ]]; then value=${COMP_WORDS[COMP_CWORD - 1]}; cur=; fi
    if [[ -n $value ]]; then
        case $value in
        --format) mapfile -t COMPREPLY < <(compgen -W 'dotenv json shell powershell' -- "$cur") ;;
        --input | --output | --fallback) _brindlekeep_files ;;
        esac
        return
    fi
    if [[ $cur == -* ]]; then
        case $command in
        help | --help | -h) mapfile -t COMPREPLY < <(compgen -W '--help' -- "$cur") ;;
        version | --version) mapfile -t COMPREPLY < <(compgen -W '--help' -- "$cur") ;;
        login) mapfile -t COMPREPLY < <(compgen -W '--server --no-browser --insecure --help' -- "$cur") ;;
        logout) mapfile -t COMPREPLY < <(compgen -W '--help' -- "$cur") ;;
        whoami) mapfile -t COMPREPLY < <(compgen -W '--json --token --server --insecure --help' -- "$cur") ;;
        status) mapfile -t COMPREPLY < <(compgen -W '--json --token --server --insecure --help' -- "$cur") ;;
        update) mapfile -t COMPREPLY < <(compgen -W '--check --help' -- "$cur") ;;
        completion) mapfile -t COMPREPLY < <(compgen -W '--help' -- "$cur") ;;
        projects) mapfile -t COMPREPLY < <(compgen -W '--json --help' -- "$cur") ;;
        envs) mapfile -t COMPREPLY < <(compgen -W '--project --json --token --server --insecure --help' -- "$cur") ;;
        link) mapfile -t COMPREPLY < <(compgen -W '--project --env --help' -- "$cur") ;;
        trust) mapfile -t COMPREPLY < <(compgen -W '--project --help' -- "$cur") ;;
        secrets | ls) mapfile -t COMPREPLY < <(compgen -W '--reveal --json --project --env --token --server --insecure --fallback --fallback-max-age --offline --help' -- "$cur") ;;
        get) mapfile -t COMPREPLY < <(compgen -W '--project --env --token --server --insecure --fallback --fallback-max-age --offline --help' -- "$cur") ;;
        set) mapfile -t COMPREPLY < <(compgen -W '--note --project --env --quiet --help' -- "$cur") ;;
        unset | rm) mapfile -t COMPREPLY < <(compgen -W '--project --env --quiet --help' -- "$cur") ;;
        import) mapfile -t COMPREPLY < <(compgen -W '--format --dry-run --yes --project --env --quiet --help' -- "$cur") ;;
        export) mapfile -t COMPREPLY < <(compgen -W '--format --output --allow-dangerous --project --env --token --server --insecure --fallback --fallback-max-age --offline --quiet --help' -- "$cur") ;;
        inject) mapfile -t COMPREPLY < <(compgen -W '--input --output --project --env --token --server --insecure --fallback --fallback-max-age --offline --quiet --help' -- "$cur") ;;
        run) mapfile -t COMPREPLY < <(compgen -W '--allow-dangerous --watch --watch-interval --watch-grace --project --env --token --server --insecure --fallback --fallback-max-age --offline --quiet --help' -- "$cur") ;;
        esac
        return
    fi
    ((operands == 0)) || return
    case $command in
    help | --help | -h) mapfile -t COMPREPLY < <(compgen -W 'help version login logout whoami status update completion projects envs link trust secrets ls get set unset rm import export inject run' -- "$cur") ;;
    completion) mapfile -t COMPREPLY < <(compgen -W 'bash zsh fish powershell' -- "$cur") ;;
    import) _brindlekeep_files ;;
    esac
}

complete -F _brindlekeep brindlekeep
