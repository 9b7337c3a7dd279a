# fish completion for brindlekeep, written by `brindlekeep completion fish`.
# Load it with `brindlekeep completion fish | source`, or install it as brindlekeep.fish in
# ~/.config/fish/completions.

function __brindlekeep_needs_command
    test (count (commandline -opc)) -eq 1
end

# Whether the command typed is one of the arguments.
function __brindlekeep_using
    set -l words (commandline -opc)
    set -q words[2]; and contains -- $words[2] $argv
end

# Whether no operand follows the command yet; flags and their values are not operands.
function __brindlekeep_no_operand
    set -l value 0
    for word in (commandline -opc)[3..-1]
        if test $value -eq 1
            set value 0
        else if contains -- $word --project --env --note --format --input --output --watch-interval --watch-grace --token --server --fallback --fallback-max-age
            set value 1
        else if not string match -q -- '-*' $word
            return 1
        end
    end
end

function __brindlekeep_after_dashes
    contains -- -- (commandline -opc)[3..-1]
end

# The program after "--" and its arguments, completed as if typed alone.
function __brindlekeep_program
    set -l words (commandline -opc)
    set -l dashes (contains -i -- -- $words)
    complete -C (string join -- ' ' (string escape -- $words[(math $dashes + 1)..-1]) (commandline -ct))
end

complete -c brindlekeep -f

# Commands
complete -c brindlekeep -n __brindlekeep_needs_command -a help -d 'Show the list of commands, or what one command does and the flags it reads'
complete -c brindlekeep -n __brindlekeep_needs_command -a version -d 'Print the version of this program'
complete -c brindlekeep -n __brindlekeep_needs_command -a login -d 'Sign in through a link opened in your browser'
complete -c brindlekeep -n __brindlekeep_needs_command -a logout -d 'Revoke this device and remove its keys'
complete -c brindlekeep -n __brindlekeep_needs_command -a whoami -d 'Show who you\'re signed in as'
complete -c brindlekeep -n __brindlekeep_needs_command -a status -d 'Show the account, link, project and environment that apply here'
complete -c brindlekeep -n __brindlekeep_needs_command -a update -d 'Update brindlekeep to the latest version'
complete -c brindlekeep -n __brindlekeep_needs_command -a completion -d 'Print the shell completion script for bash, zsh, fish or PowerShell'
complete -c brindlekeep -n __brindlekeep_needs_command -a projects -d 'List projects you can see'
complete -c brindlekeep -n __brindlekeep_needs_command -a envs -d 'List environments you can open'
complete -c brindlekeep -n __brindlekeep_needs_command -a link -d 'Remember a project and environment for this directory'
complete -c brindlekeep -n __brindlekeep_needs_command -a trust -d 'Accept a teammate\'s identity key: the fingerprint they read to you must match'
complete -c brindlekeep -n __brindlekeep_needs_command -a secrets -d 'List secrets'
complete -c brindlekeep -n __brindlekeep_needs_command -a ls -d 'List secrets'
complete -c brindlekeep -n __brindlekeep_needs_command -a get -d 'Print one secret\'s value'
complete -c brindlekeep -n __brindlekeep_needs_command -a set -d 'Create or update a secret (reads the value from stdin if omitted)'
complete -c brindlekeep -n __brindlekeep_needs_command -a unset -d 'Delete a secret'
complete -c brindlekeep -n __brindlekeep_needs_command -a rm -d 'Delete a secret'
complete -c brindlekeep -n __brindlekeep_needs_command -a import -d 'Add or update secrets from a dotenv, JSON, shell or PowerShell file, after a plan'
complete -c brindlekeep -n __brindlekeep_needs_command -a export -d 'Print every secret as dotenv, JSON, shell or PowerShell'
complete -c brindlekeep -n __brindlekeep_needs_command -a inject -d 'Fill each {{ NAME }} of a template (stdin by default) with its secret'
complete -c brindlekeep -n __brindlekeep_needs_command -a run -d 'Run a command with the secrets in its environment'
complete -c brindlekeep -n __brindlekeep_needs_command -l help -d 'Show the list of commands, or what one command does and the flags it reads'
complete -c brindlekeep -n __brindlekeep_needs_command -s h -d 'Show the list of commands, or what one command does and the flags it reads'
complete -c brindlekeep -n __brindlekeep_needs_command -l version -d 'Print the version of this program'

# help
complete -c brindlekeep -n '__brindlekeep_using help --help -h' -s h -l help -d 'show this help'
complete -c brindlekeep -n '__brindlekeep_using help --help -h; and __brindlekeep_no_operand' -a 'help version login logout whoami status update completion projects envs link trust secrets ls get set unset rm import export inject run'

# version
complete -c brindlekeep -n '__brindlekeep_using version --version' -s h -l help -d 'show this help'

# login
complete -c brindlekeep -n '__brindlekeep_using login' -l server -x -d 'the server to sign in to (default: BRINDLEKEEP_SERVER)'
complete -c brindlekeep -n '__brindlekeep_using login' -l no-browser -d 'print the sign-in link instead of opening a browser'
complete -c brindlekeep -n '__brindlekeep_using login' -l insecure -d 'allow a plain http:// server (unsafe)'
complete -c brindlekeep -n '__brindlekeep_using login' -s h -l help -d 'show this help'

# logout
complete -c brindlekeep -n '__brindlekeep_using logout' -s h -l help -d 'show this help'

# whoami
complete -c brindlekeep -n '__brindlekeep_using whoami' -l json -d 'print one JSON document instead of a table'
complete -c brindlekeep -n '__brindlekeep_using whoami' -l token -x -d 'read with this machine token instead of BRINDLEKEEP_TOKEN (visible to other users of the machine)'
complete -c brindlekeep -n '__brindlekeep_using whoami' -l server -x -d 'the server the machine token belongs to (default: BRINDLEKEEP_SERVER)'
complete -c brindlekeep -n '__brindlekeep_using whoami' -l insecure -d 'allow a plain http:// server (unsafe)'
complete -c brindlekeep -n '__brindlekeep_using whoami' -s h -l help -d 'show this help'

# status
complete -c brindlekeep -n '__brindlekeep_using status' -l json -d 'print one JSON document instead of a table'
complete -c brindlekeep -n '__brindlekeep_using status' -l token -x -d 'read with this machine token instead of BRINDLEKEEP_TOKEN (visible to other users of the machine)'
complete -c brindlekeep -n '__brindlekeep_using status' -l server -x -d 'the server the machine token belongs to (default: BRINDLEKEEP_SERVER)'
complete -c brindlekeep -n '__brindlekeep_using status' -l insecure -d 'allow a plain http:// server (unsafe)'
complete -c brindlekeep -n '__brindlekeep_using status' -s h -l help -d 'show this help'

# update
complete -c brindlekeep -n '__brindlekeep_using update' -l check -d 'only say whether a newer version exists'
complete -c brindlekeep -n '__brindlekeep_using update' -s h -l help -d 'show this help'

# completion
complete -c brindlekeep -n '__brindlekeep_using completion' -s h -l help -d 'show this help'
complete -c brindlekeep -n '__brindlekeep_using completion; and __brindlekeep_no_operand' -a 'bash zsh fish powershell'

# projects
complete -c brindlekeep -n '__brindlekeep_using projects' -l json -d 'print one JSON document instead of a table'
complete -c brindlekeep -n '__brindlekeep_using projects' -s h -l help -d 'show this help'

# envs
complete -c brindlekeep -n '__brindlekeep_using envs' -l project -x -d 'the project, by name, slug or id (default: the linked one)'
complete -c brindlekeep -n '__brindlekeep_using envs' -l json -d 'print one JSON document instead of a table'
complete -c brindlekeep -n '__brindlekeep_using envs' -l token -x -d 'read with this machine token instead of BRINDLEKEEP_TOKEN (visible to other users of the machine)'
complete -c brindlekeep -n '__brindlekeep_using envs' -l server -x -d 'the server the machine token belongs to (default: BRINDLEKEEP_SERVER)'
complete -c brindlekeep -n '__brindlekeep_using envs' -l insecure -d 'allow a plain http:// server (unsafe)'
complete -c brindlekeep -n '__brindlekeep_using envs' -s h -l help -d 'show this help'

# link
complete -c brindlekeep -n '__brindlekeep_using link' -l project -x -d 'the project to link, by name, slug or id'
complete -c brindlekeep -n '__brindlekeep_using link' -l env -x -d 'the environment to link, by name, slug or id'
complete -c brindlekeep -n '__brindlekeep_using link' -s h -l help -d 'show this help'

# trust
complete -c brindlekeep -n '__brindlekeep_using trust' -l project -x -d 'the project, by name, slug or id (default: the linked one)'
complete -c brindlekeep -n '__brindlekeep_using trust' -s h -l help -d 'show this help'

# secrets
complete -c brindlekeep -n '__brindlekeep_using secrets ls' -l reveal -d 'show the values instead of hiding them'
complete -c brindlekeep -n '__brindlekeep_using secrets ls' -l json -d 'print one JSON document instead of a table'
complete -c brindlekeep -n '__brindlekeep_using secrets ls' -l project -x -d 'the project, by name, slug or id (default: the linked one)'
complete -c brindlekeep -n '__brindlekeep_using secrets ls' -l env -x -d 'the environment, by name, slug or id (default: the linked one)'
complete -c brindlekeep -n '__brindlekeep_using secrets ls' -l token -x -d 'read with this machine token instead of BRINDLEKEEP_TOKEN (visible to other users of the machine)'
complete -c brindlekeep -n '__brindlekeep_using secrets ls' -l server -x -d 'the server the machine token belongs to (default: BRINDLEKEEP_SERVER)'
complete -c brindlekeep -n '__brindlekeep_using secrets ls' -l insecure -d 'allow a plain http:// server (unsafe)'
complete -c brindlekeep -n '__brindlekeep_using secrets ls' -l fallback -r -F -d 'save what was fetched (still encrypted) to FILE, and use it when the server can\'t be reached (default: BRINDLEKEEP_FALLBACK)'
complete -c brindlekeep -n '__brindlekeep_using secrets ls' -l fallback-max-age -x -d 'use no --fallback copy older than this, such as 90m, 36h or 7d (default: 7d)'
complete -c brindlekeep -n '__brindlekeep_using secrets ls' -l offline -d 'use the --fallback copy without trying the server'
complete -c brindlekeep -n '__brindlekeep_using secrets ls' -s h -l help -d 'show this help'

# get
complete -c brindlekeep -n '__brindlekeep_using get' -l project -x -d 'the project, by name, slug or id (default: the linked one)'
complete -c brindlekeep -n '__brindlekeep_using get' -l env -x -d 'the environment, by name, slug or id (default: the linked one)'
complete -c brindlekeep -n '__brindlekeep_using get' -l token -x -d 'read with this machine token instead of BRINDLEKEEP_TOKEN (visible to other users of the machine)'
complete -c brindlekeep -n '__brindlekeep_using get' -l server -x -d 'the server the machine token belongs to (default: BRINDLEKEEP_SERVER)'
complete -c brindlekeep -n '__brindlekeep_using get' -l insecure -d 'allow a plain http:// server (unsafe)'
complete -c brindlekeep -n '__brindlekeep_using get' -l fallback -r -F -d 'save what was fetched (still encrypted) to FILE, and use it when the server can\'t be reached (default: BRINDLEKEEP_FALLBACK)'
complete -c brindlekeep -n '__brindlekeep_using get' -l fallback-max-age -x -d 'use no --fallback copy older than this, such as 90m, 36h or 7d (default: 7d)'
complete -c brindlekeep -n '__brindlekeep_using get' -l offline -d 'use the --fallback copy without trying the server'
complete -c brindlekeep -n '__brindlekeep_using get' -s h -l help -d 'show this help'

# set
complete -c brindlekeep -n '__brindlekeep_using set' -l note -x -d 'a note kept with the secret; an empty one removes it'
complete -c brindlekeep -n '__brindlekeep_using set' -l project -x -d 'the project, by name, slug or id (default: the linked one)'
complete -c brindlekeep -n '__brindlekeep_using set' -l env -x -d 'the environment, by name, slug or id (default: the linked one)'
complete -c brindlekeep -n '__brindlekeep_using set' -s q -l quiet -d 'no notices of which environment was used or what was written; errors and warnings still show'
complete -c brindlekeep -n '__brindlekeep_using set' -s h -l help -d 'show this help'

# unset
complete -c brindlekeep -n '__brindlekeep_using unset rm' -l project -x -d 'the project, by name, slug or id (default: the linked one)'
complete -c brindlekeep -n '__brindlekeep_using unset rm' -l env -x -d 'the environment, by name, slug or id (default: the linked one)'
complete -c brindlekeep -n '__brindlekeep_using unset rm' -s q -l quiet -d 'no notices of which environment was used or what was written; errors and warnings still show'
complete -c brindlekeep -n '__brindlekeep_using unset rm' -s h -l help -d 'show this help'

# import
complete -c brindlekeep -n '__brindlekeep_using import' -l format -x -a 'dotenv json shell powershell' -d 'dotenv, json, shell or powershell (default: json for a .json file, powershell for a .ps1 file, else dotenv)'
complete -c brindlekeep -n '__brindlekeep_using import' -l dry-run -d 'show what would change and write nothing'
complete -c brindlekeep -n '__brindlekeep_using import' -l yes -d 'write without asking; needed when standard input is not a terminal'
complete -c brindlekeep -n '__brindlekeep_using import' -l project -x -d 'the project, by name, slug or id (default: the linked one)'
complete -c brindlekeep -n '__brindlekeep_using import' -l env -x -d 'the environment, by name, slug or id (default: the linked one)'
complete -c brindlekeep -n '__brindlekeep_using import' -s q -l quiet -d 'no notices of which environment was used or what was written; errors and warnings still show'
complete -c brindlekeep -n '__brindlekeep_using import' -s h -l help -d 'show this help'
complete -c brindlekeep -n '__brindlekeep_using import; and __brindlekeep_no_operand' -F

# export
complete -c brindlekeep -n '__brindlekeep_using export' -l format -x -a 'dotenv json shell powershell' -d 'dotenv (the default), json, shell or powershell'
complete -c brindlekeep -n '__brindlekeep_using export' -l output -r -F -d 'write to FILE instead of standard output, replaced in one step and readable only by you'
complete -c brindlekeep -n '__brindlekeep_using export' -l allow-dangerous -d 'also include names like PATH or LD_PRELOAD that change how programs start'
complete -c brindlekeep -n '__brindlekeep_using export' -l project -x -d 'the project, by name, slug or id (default: the linked one)'
complete -c brindlekeep -n '__brindlekeep_using export' -l env -x -d 'the environment, by name, slug or id (default: the linked one)'
complete -c brindlekeep -n '__brindlekeep_using export' -l token -x -d 'read with this machine token instead of BRINDLEKEEP_TOKEN (visible to other users of the machine)'
complete -c brindlekeep -n '__brindlekeep_using export' -l server -x -d 'the server the machine token belongs to (default: BRINDLEKEEP_SERVER)'
complete -c brindlekeep -n '__brindlekeep_using export' -l insecure -d 'allow a plain http:// server (unsafe)'
complete -c brindlekeep -n '__brindlekeep_using export' -l fallback -r -F -d 'save what was fetched (still encrypted) to FILE, and use it when the server can\'t be reached (default: BRINDLEKEEP_FALLBACK)'
complete -c brindlekeep -n '__brindlekeep_using export' -l fallback-max-age -x -d 'use no --fallback copy older than this, such as 90m, 36h or 7d (default: 7d)'
complete -c brindlekeep -n '__brindlekeep_using export' -l offline -d 'use the --fallback copy without trying the server'
complete -c brindlekeep -n '__brindlekeep_using export' -s q -l quiet -d 'no notices of which environment was used or what was written; errors and warnings still show'
complete -c brindlekeep -n '__brindlekeep_using export' -s h -l help -d 'show this help'

# inject
complete -c brindlekeep -n '__brindlekeep_using inject' -l input -r -F -d 'read the template from FILE instead of standard input'
complete -c brindlekeep -n '__brindlekeep_using inject' -l output -r -F -d 'write to FILE instead of standard output, replaced in one step and readable only by you'
complete -c brindlekeep -n '__brindlekeep_using inject' -l project -x -d 'the project, by name, slug or id (default: the linked one)'
complete -c brindlekeep -n '__brindlekeep_using inject' -l env -x -d 'the environment, by name, slug or id (default: the linked one)'
complete -c brindlekeep -n '__brindlekeep_using inject' -l token -x -d 'read with this machine token instead of BRINDLEKEEP_TOKEN (visible to other users of the machine)'
complete -c brindlekeep -n '__brindlekeep_using inject' -l server -x -d 'the server the machine token belongs to (default: BRINDLEKEEP_SERVER)'
complete -c brindlekeep -n '__brindlekeep_using inject' -l insecure -d 'allow a plain http:// server (unsafe)'
complete -c brindlekeep -n '__brindlekeep_using inject' -l fallback -r -F -d 'save what was fetched (still encrypted) to FILE, and use it when the server can\'t be reached (default: BRINDLEKEEP_FALLBACK)'
complete -c brindlekeep -n '__brindlekeep_using inject' -l fallback-max-age -x -d 'use no --fallback copy older than this, such as 90m, 36h or 7d (default: 7d)'
complete -c brindlekeep -n '__brindlekeep_using inject' -l offline -d 'use the --fallback copy without trying the server'
complete -c brindlekeep -n '__brindlekeep_using inject' -s q -l quiet -d 'no notices of which environment was used or what was written; errors and warnings still show'
complete -c brindlekeep -n '__brindlekeep_using inject' -s h -l help -d 'show this help'

# run
complete -c brindlekeep -n '__brindlekeep_using run; and not __brindlekeep_after_dashes' -l allow-dangerous -d 'also include names like PATH or LD_PRELOAD that change how programs start'
complete -c brindlekeep -n '__brindlekeep_using run; and not __brindlekeep_after_dashes' -l watch -d 'restart the command when its secrets change; keeps the session in memory while the command runs'
complete -c brindlekeep -n '__brindlekeep_using run; and not __brindlekeep_after_dashes' -l watch-interval -x -d 'how often --watch checks the secrets (default 60s, at least 5s)'
complete -c brindlekeep -n '__brindlekeep_using run; and not __brindlekeep_after_dashes' -l watch-grace -x -d 'how long --watch waits for the command to stop before it kills it (default 10s)'
complete -c brindlekeep -n '__brindlekeep_using run; and not __brindlekeep_after_dashes' -l project -x -d 'the project, by name, slug or id (default: the linked one)'
complete -c brindlekeep -n '__brindlekeep_using run; and not __brindlekeep_after_dashes' -l env -x -d 'the environment, by name, slug or id (default: the linked one)'
complete -c brindlekeep -n '__brindlekeep_using run; and not __brindlekeep_after_dashes' -l token -x -d 'read with this machine token instead of BRINDLEKEEP_TOKEN (visible to other users of the machine)'
complete -c brindlekeep -n '__brindlekeep_using run; and not __brindlekeep_after_dashes' -l server -x -d 'the server the machine token belongs to (default: BRINDLEKEEP_SERVER)'
complete -c brindlekeep -n '__brindlekeep_using run; and not __brindlekeep_after_dashes' -l insecure -d 'allow a plain http:// server (unsafe)'
complete -c brindlekeep -n '__brindlekeep_using run; and not __brindlekeep_after_dashes' -l fallback -r -F -d 'save what was fetched (still encrypted) to FILE, and use it when the server can\'t be reached (default: BRINDLEKEEP_FALLBACK)'
complete -c brindlekeep -n '__brindlekeep_using run; and not __brindlekeep_after_dashes' -l fallback-max-age -x -d 'use no --fallback copy older than this, such as 90m, 36h or 7d (default: 7d)'
complete -c brindlekeep -n '__brindlekeep_using run; and not __brindlekeep_after_dashes' -l offline -d 'use the --fallback copy without trying the server'
complete -c brindlekeep -n '__brindlekeep_using run; and not __brindlekeep_after_dashes' -s q -l quiet -d 'no notices of which environment was used or what was written; errors and warnings still show'
complete -c brindlekeep -n '__brindlekeep_using run; and not __brindlekeep_after_dashes' -s h -l help -d 'show this help'
complete -c brindlekeep -n '__brindlekeep_using run; and __brindlekeep_after_dashes' -a '(__brindlekeep_program)'
