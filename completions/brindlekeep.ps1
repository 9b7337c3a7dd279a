# PowerShell completion for brindlekeep, written by `brindlekeep completion powershell`.
# Load it with `brindlekeep completion powershell | Out-String | Invoke-Expression` in your
# profile ($PROFILE).

Register-ArgumentCompleter -Native -CommandName brindlekeep, brindlekeep.exe -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    $commands = @('help', 'version', 'login', 'logout', 'whoami', 'status', 'update', 'completion', 'projects', 'envs', 'link', 'trust', 'secrets', 'ls', 'get', 'set', 'unset', 'rm', 'import', 'export', 'inject', 'run')
    $dashed = @('--help', '-h', '--version')
    $valueFlags = @('--project', '--env', '--note', '--format', '--input', '--output', '--watch-interval', '--watch-grace', '--token', '--server', '--fallback', '--fallback-max-age')
    $choices = @{
        '--format' = @('dotenv', 'json', 'shell', 'powershell')
    }
    $flags = @{
        'help' = @('--help')
        'version' = @('--help')
        'login' = @('--server', '--no-browser', '--insecure', '--help')
        'logout' = @('--help')
        'whoami' = @('--json', '--token', '--server', '--insecure', '--help')
        'status' = @('--json', '--token', '--server', '--insecure', '--help')
        'update' = @('--check', '--help')
        'completion' = @('--help')
        'projects' = @('--json', '--help')
        'envs' = @('--project', '--json', '--token', '--server', '--insecure', '--help')
        'link' = @('--project', '--env', '--help')
        'trust' = @('--project', '--help')
        'secrets' = @('--reveal', '--json', '--project', '--env', '--token', '--server', '--insecure', '--fallback', '--fallback-max-age', '--offline', '--help')
        'ls' = @('--reveal', '--json', '--project', '--env', '--token', '--server', '--insecure', '--fallback', '--fallback-max-age', '--offline', '--help')
        'get' = @('--project', '--env', '--token', '--server', '--insecure', '--fallback', '--fallback-max-age', '--offline', '--help')
        'set' = @('--note', '--project', '--env', '--quiet', '--help')
        'unset' = @('--project', '--env', '--quiet', '--help')
        'rm' = @('--project', '--env', '--quiet', '--help')
        'import' = @('--format', '--dry-run', '--yes', '--project', '--env', '--quiet', '--help')
        'export' = @('--format', '--output', '--allow-dangerous', '--project', '--env', '--token', '--server', '--insecure', '--fallback', '--fallback-max-age', '--offline', '--quiet', '--help')
        'inject' = @('--input', '--output', '--project', '--env', '--token', '--server', '--insecure', '--fallback', '--fallback-max-age', '--offline', '--quiet', '--help')
        'run' = @('--allow-dangerous', '--watch', '--watch-interval', '--watch-grace', '--project', '--env', '--token', '--server', '--insecure', '--fallback', '--fallback-max-age', '--offline', '--quiet', '--help')
    }
    $operands = @{
        'help' = @('help', 'version', 'login', 'logout', 'whoami', 'status', 'update', 'completion', 'projects', 'envs', 'link', 'trust', 'secrets', 'ls', 'get', 'set', 'unset', 'rm', 'import', 'export', 'inject', 'run')
        'completion' = @('bash', 'zsh', 'fish', 'powershell')
    }

    # The words before the one being completed. Where nothing is offered, PowerShell completes
    # file names: a FILE value or operand, and the program after "--".
    $words = @($commandAst.CommandElements | Where-Object { $_.Extent.EndOffset -lt $cursorPosition } |
        ForEach-Object { $_.Extent.Text })
    $offer = {
        param($candidates, $prefix = '')
        $candidates | Where-Object { "$prefix$_" -like "$wordToComplete*" } | ForEach-Object {
            [System.Management.Automation.CompletionResult]::new("$prefix$_", "$prefix$_", 'ParameterValue', "$_")
        }
    }
    if ($words.Count -le 1) {
        if ($wordToComplete -like '-*') { & $offer $dashed } else { & $offer $commands }
        return
    }
    $command = $words[1]
    $value = $null
    $operandCount = 0
    for ($i = 2; $i -lt $words.Count; $i++) {
        $word = $words[$i]
        if ($null -ne $value) { $value = $null; continue }
        if ($word -eq '--') { return }
        if ($valueFlags -contains $word) { $value = $word }
        elseif ($word -notlike '-*') { $operandCount++ }
    }
    if ($null -eq $value -and $wordToComplete -like '--*=*') {
        $value = ($wordToComplete -split '=', 2)[0]
        if ($choices.ContainsKey($value)) { & $offer $choices[$value] "$value=" }
        return
    }
    if ($null -ne $value) {
        if ($choices.ContainsKey($value)) { & $offer $choices[$value] }
        return
    }
    if ($wordToComplete -like '-*') {
        if ($flags.ContainsKey($command)) { & $offer $flags[$command] }
        return
    }
    if ($operandCount -eq 0 -and $operands.ContainsKey($command)) { & $offer $operands[$command] }
}
