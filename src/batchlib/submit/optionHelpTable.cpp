// The submit command's option help: the synopsis of every option it takes
// (what "vqsub -h" and a usage error show), its categories, and a row per
// option with a one-line summary and its text (what "vqsub -help" shows).
#include "batchlib/submit/optionHelp.h"

const struct optionHelpRow optionHelpTable[] = {
    {"", "", nullptr,
     "Usage: vqsub [-B] [-C core_limit] [-D data_limit] [-E \"pre_exec_command [argument ...]\"]\n"
     "\t\t[-Ep \"post_exec_command [argument ...]\"] [-F file_limit] [-G user_group] [-H]\n"
     "\t\t[-I | -Ip | -Is | -IS | -ISp | -ISs | -IX]\n"
     "\t\t[-J job_name | \"job_name[index_list]%job_slot_limit\"] [-Jd \"job_description\"] [-K]\n"
     "\t\t[-L login_shell] [-Lp license_project] [-M mem_limit] [-N] [-P project_name]\n"
     "\t\t[-Q \"[exit_code ...] [EXCLUDE(exit_code ...)]\"] [-R \"res_req\" [-R \"res_req\" ...]]\n"
     "\t\t[-S stack_limit] [-T thread_limit] [-U reservation_id] [-V]\n"
     "\t\t[-W [hour:]minute[/host_name | /host_model]]\n"
     "\t\t[-We [hour:]minute[/host_name | /host_model]] [-XF] [-Zs]\n"
     "\t\t[-a \"esub_application [([argument[,argument...]])]...\"] [-app "
     "application_profile_name]\n"
     "\t\t[-ar] [-b [[year:][month:]day:]hour:minute] [-c [hour:]minute[/host_name | "
     "/host_model]]\n"
     "\t\t[-clusters \"all [~cluster_name] ... | cluster_name[+[pref_level]] ... "
     "[others[+[pref_level]]]\"]\n"
     "\t\t[-cwd \"current_working_directory\"]\n"
     "\t\t[-data \"[host_name:]abs_file_path [[host_name:]abs_file_path ...]\" ... | "
     "\"tag:tag_name [tag:tag_name ...]\" ...]\n"
     "\t\t[-datagrp \"user_group_name\"] [-e error_file | -eo error_file]\n"
     "\t\t[-env \"none\" | \"all [, ~var_name[, ~var_name] ...] [, var_name=var_value[, "
     "var_name=var_value] ...]\" | \"var_name[=var_value][, var_name[=var_value] ...]\"]\n"
     "\t\t[-eptl [hour:]minute]\n"
     "\t\t[-ext \"external_scheduler_options\" | -extsched \"external_scheduler_options\"]\n"
     "\t\t[-f \"local_file operator [remote_file]\" ...] [-freq numberUnit] [-g job_group_name] "
     "[-h]\n"
     "\t\t[-help [category ... | -option ... | all | description]] [-hl] [-hostfile file_path]\n"
     "\t\t[-i input_file] [-is input_file] [-jsdl file_name | -jsdl_strict file_name]\n"
     "\t\t[-k \"checkpoint_dir [init=initial_checkpoint_period] [checkpoint_period] "
     "[method=method_name]\"]\n"
     "\t\t[-m \"host_name[@cluster_name][[!] | +[pref_level]] | host_group[[!] | +[pref_level]] "
     "...\"]\n"
     "\t\t[-mig migration_threshold] [-n min_tasks[,max_tasks]] [-network \"network_res_req\"]\n"
     "\t\t[-o output_file | -oo output_file] [-outdir \"output_directory\"] [-p process_limit]\n"
     "\t\t[-pack job_submission_file] [-ptl [hour:]minute] [-q \"queue_name ...\"] [-r] [-rn]\n"
     "\t\t[-rnc resize_notification_cmd] [-s signal] [-sla service_class_name] [-sp priority]\n"
     "\t\t[-t [[year:][month:]day:]hour:minute] [-ti] [-tty] [-u mail_user] [-ul] [-v swap_limit]\n"
     "\t\t[-w 'dependency_expression'] [-wa 'signal | command | CHKPNT'] [-wt '[hour:]minute']\n"
     "\t\t[-x]\n"
     "\t\t[command [argument ...] | job_script]\n"
     "       vqsub -pack job_submission_file\n"
     "       vqsub -help [category ... | -option ... | all | description]\n"
     "\n"
     "Categories: io limit resource schedule notify properties interactive script\n"},
    {"", "io", nullptr, "Input, output and files: where the job reads, writes and runs\n"},
    {"", "limit", nullptr, "Resource limits: how much of each resource the job may use\n"},
    {"", "resource", nullptr, "Resources and hosts: what the job needs and where it may run\n"},
    {"", "schedule", nullptr, "Scheduling: when, in which queue and for whom the job runs\n"},
    {"", "notify", nullptr, "Notification and warnings: mail and actions around the job\n"},
    {"", "properties", nullptr, "Job properties: name, environment, commands and checkpointing\n"},
    {"", "interactive", nullptr, "Interactive and blocking jobs\n"},
    {"", "script", nullptr, "Submission itself: help, version, packs and job description files\n"},
    {"-B", "notify", "Sends mail when the job is dispatched and begins execution",
     "Synopsis\n       vqsub -B\n\nSends mail when the job is dispatched and begins execution.\n"},
    {"-C", "limit", "Sets a per-process core file size limit for every process of the job",
     "Synopsis\n       vqsub -C core_limit\n\nSets a per-process core file size limit for every "
     "process of the job.\n"},
    {"-D", "limit", "Sets a per-process data segment size limit for every process of the job",
     "Synopsis\n       vqsub -D data_limit\n\nSets a per-process data segment size limit for every "
     "process of the job.\n"},
    {"-E", "properties", "Runs the command on the execution host before the job",
     "Synopsis\n       vqsub -E \"pre_exec_command [argument ...]\"\n\nRuns the command on the "
     "execution host before the job.\n"},
    {"-Ep", "properties", "Runs the command on the execution host after the job",
     "Synopsis\n       vqsub -Ep \"post_exec_command [argument ...]\"\n\nRuns the command on the "
     "execution host after the job.\n"},
    {"-F", "limit", "Sets a per-process file size limit for every process of the job",
     "Synopsis\n       vqsub -F file_limit\n\nSets a per-process file size limit for every process "
     "of the job.\n"},
    {"-G", "schedule", "Associates the job with the user group for fairshare scheduling",
     "Synopsis\n       vqsub -G user_group\n\nAssociates the job with the user group for fairshare "
     "scheduling.\n"},
    {"-H", "schedule", "Holds the job in the pending state at submission",
     "Synopsis\n       vqsub -H\n\nHolds the job in the pending state at submission.\n"},
    {"-I | -Ip | -Is | -IS | -ISp | -ISs | -IX", "interactive",
     "Submits an interactive job (with a pseudo-terminal, a shell, secure shell or X11 forwarding)",
     "Synopsis\n       vqsub -I\n\nSubmits an interactive job (with a pseudo-terminal, a shell, "
     "secure shell or X11 forwarding).\n"},
    {"-J", "properties", "Assigns the name to the job, or submits a job array",
     "Synopsis\n       vqsub -J job_name | \"job_name[index_list]%job_slot_limit\"\n\nAssigns the "
     "name to the job, or submits a job array.\n"},
    {"-Jd", "properties", "Assigns a description to the job",
     "Synopsis\n       vqsub -Jd \"job_description\"\n\nAssigns a description to the job.\n"},
    {"-K", "interactive", "Waits for the job to finish and reports its end",
     "Synopsis\n       vqsub -K\n\nWaits for the job to finish and reports its end.\n"},
    {"-L", "properties", "Initialises the job's execution environment with the login shell",
     "Synopsis\n       vqsub -L login_shell\n\nInitialises the job's execution environment with "
     "the login shell.\n"},
    {"-Lp", "schedule", "Assigns the job to the licence project",
     "Synopsis\n       vqsub -Lp license_project\n\nAssigns the job to the licence project.\n"},
    {"-M", "limit", "Sets a per-process resident memory limit for every process of the job",
     "Synopsis\n       vqsub -M mem_limit\n\nSets a per-process resident memory limit for every "
     "process of the job.\n"},
    {"-N", "notify", "Sends the job report by mail when the job finishes",
     "Synopsis\n       vqsub -N\n\nSends the job report by mail when the job finishes.\n"},
    {"-P", "schedule", "Assigns the job to the project",
     "Synopsis\n       vqsub -P project_name\n\nAssigns the job to the project.\n"},
    {"-Q", "properties", "Requeues the job when it exits with one of the exit values",
     "Synopsis\n       vqsub -Q \"[exit_code ...] [EXCLUDE(exit_code ...)]\"\n\nRequeues the job "
     "when it exits with one of the exit values.\n"},
    {"-R", "resource", "Runs the job on hosts that meet the resource requirement",
     "Synopsis\n       vqsub -R \"res_req\" [-R \"res_req\" ...]\n\nRuns the job on hosts that "
     "meet the resource requirement.\n"},
    {"-S", "limit", "Sets a per-process stack segment size limit for every process of the job",
     "Synopsis\n       vqsub -S stack_limit\n\nSets a per-process stack segment size limit for "
     "every process of the job.\n"},
    {"-T", "limit", "Sets the limit of concurrent threads for the whole job",
     "Synopsis\n       vqsub -T thread_limit\n\nSets the limit of concurrent threads for the whole "
     "job.\n"},
    {"-U", "schedule", "Runs the job in the advance reservation",
     "Synopsis\n       vqsub -U reservation_id\n\nRuns the job in the advance reservation.\n"},
    {"-V", "script", "Prints the release version on standard error and exits",
     "Synopsis\n       vqsub -V\n\nPrints the release version on standard error and exits.\n"},
    {"-W", "limit", "Sets the run time limit of the job",
     "Synopsis\n       vqsub -W [hour:]minute[/host_name | /host_model]\n\nSets the run time limit "
     "of the job.\n"},
    {"-We", "limit", "Tells the scheduler the job's estimated run time",
     "Synopsis\n       vqsub -We [hour:]minute[/host_name | /host_model]\n\nTells the scheduler "
     "the job's estimated run time.\n"},
    {"-XF", "interactive", "Submits a job with X11 forwarding over secure shell",
     "Synopsis\n       vqsub -XF\n\nSubmits a job with X11 forwarding over secure shell.\n"},
    {"-Zs", "properties", "Spools the job command file to the spool directory and uses the copy",
     "Synopsis\n       vqsub -Zs\n\nSpools the job command file to the spool directory and uses "
     "the copy.\n"},
    {"-a", "script", "Names the external submission programs run for the job",
     "Synopsis\n       vqsub -a \"esub_application [([argument[,argument...]])]...\"\n\nNames the "
     "external submission programs run for the job.\n"},
    {"-app", "schedule", "Submits the job to the application profile",
     "Synopsis\n       vqsub -app application_profile_name\n\nSubmits the job to the application "
     "profile.\n"},
    {"-ar", "resource", "Makes the job automatically resizable",
     "Synopsis\n       vqsub -ar\n\nMakes the job automatically resizable.\n"},
    {"-b", "schedule", "Dispatches the job on or after the date and time",
     "Synopsis\n       vqsub -b [[year:][month:]day:]hour:minute\n\nDispatches the job on or after "
     "the date and time.\n"},
    {"-c", "limit", "Limits the total CPU time the job may use",
     "Synopsis\n       vqsub -c [hour:]minute[/host_name | /host_model]\n\nLimits the total CPU "
     "time the job may use.\n"},
    {"-clusters", "resource", "Names the clusters the job may be forwarded to",
     "Synopsis\n       vqsub -clusters \"all [~cluster_name] ... | cluster_name[+[pref_level]] ... "
     "[others[+[pref_level]]]\"\n\nNames the clusters the job may be forwarded to.\n"},
    {"-cwd", "io", "Sets the job's current working directory",
     "Synopsis\n       vqsub -cwd \"current_working_directory\"\n\nSets the job's current working "
     "directory.\n"},
    {"-data", "io", "Names the data files or tags the job needs staged",
     "Synopsis\n       vqsub -data \"[host_name:]abs_file_path [[host_name:]abs_file_path ...]\" "
     "... | \"tag:tag_name [tag:tag_name ...]\" ...\n\nNames the data files or tags the job needs "
     "staged.\n"},
    {"-datagrp", "io", "Stages the job's data under the user group",
     "Synopsis\n       vqsub -datagrp \"user_group_name\"\n\nStages the job's data under the user "
     "group.\n"},
    {"-e | -eo", "io", "Appends (-e) or writes (-eo) the job's standard error to the file",
     "Synopsis\n       vqsub -e error_file\n\nAppends (-e) or writes (-eo) the job's standard "
     "error to the file.\n"},
    {"-env", "properties", "Controls which environment variables the job gets",
     "Synopsis\n       vqsub -env \"none\" | \"all [, ~var_name[, ~var_name] ...] [, "
     "var_name=var_value[, var_name=var_value] ...]\" | \"var_name[=var_value][, "
     "var_name[=var_value] ...]\"\n\nControls which environment variables the job gets.\n"},
    {"-eptl", "schedule", "Sets the eligible pending time limit of the job",
     "Synopsis\n       vqsub -eptl [hour:]minute\n\nSets the eligible pending time limit of the "
     "job.\n"},
    {"-ext | -extsched", "resource", "Passes the options to the external scheduler",
     "Synopsis\n       vqsub -ext \"external_scheduler_options\"\n\nPasses the options to the "
     "external scheduler.\n"},
    {"-f", "io", "Copies files between the submission host and the execution host",
     "Synopsis\n       vqsub -f \"local_file operator [remote_file]\" ...\n\nCopies files between "
     "the submission host and the execution host.\n"},
    {"-freq", "resource", "Sets the CPU frequency the job runs at",
     "Synopsis\n       vqsub -freq numberUnit\n\nSets the CPU frequency the job runs at.\n"},
    {"-g", "schedule", "Submits the job to the job group",
     "Synopsis\n       vqsub -g job_group_name\n\nSubmits the job to the job group.\n"},
    {"-h", "script", "Prints the command usage on standard error and exits",
     "Synopsis\n       vqsub -h\n\nPrints the command usage on standard error and exits.\n"},
    {"-help", "script", "Prints the description of a category or an option",
     "Synopsis\n       vqsub -help [category ... | -option ... | all | description]\n\nPrints the "
     "description of a category or an option.\n"},
    {"-hl", "limit", "Enables per-host memory and swap limit enforcement",
     "Synopsis\n       vqsub -hl\n\nEnables per-host memory and swap limit enforcement.\n"},
    {"-hostfile", "resource", "Submits the job with a user-specified host file",
     "Synopsis\n       vqsub -hostfile file_path\n\nSubmits the job with a user-specified host "
     "file.\n"},
    {"-i", "io", "Gets the job's standard input from the file",
     "Synopsis\n       vqsub -i input_file\n\nGets the job's standard input from the file.\n"},
    {"-is", "io", "Spools the input file and gets the job's standard input from the copy",
     "Synopsis\n       vqsub -is input_file\n\nSpools the input file and gets the job's standard "
     "input from the copy.\n"},
    {"-jsdl | -jsdl_strict", "script",
     "Submits the job described by the job submission description file",
     "Synopsis\n       vqsub -jsdl file_name\n\nSubmits the job described by the job submission "
     "description file.\n"},
    {"-k", "properties", "Makes the job checkpointable into the directory",
     "Synopsis\n       vqsub -k \"checkpoint_dir [init=initial_checkpoint_period] "
     "[checkpoint_period] [method=method_name]\"\n\nMakes the job checkpointable into the "
     "directory.\n"},
    {"-m", "resource", "Runs the job on one of the hosts or host groups",
     "Synopsis\n       vqsub -m \"host_name[@cluster_name][[!] | +[pref_level]] | host_group[[!] | "
     "+[pref_level]] ...\"\n\nRuns the job on one of the hosts or host groups.\n"},
    {"-mig", "schedule", "Sets the migration threshold of a checkpointable or rerunnable job",
     "Synopsis\n       vqsub -mig migration_threshold\n\nSets the migration threshold of a "
     "checkpointable or rerunnable job.\n"},
    {"-n", "resource", "Submits a parallel job with the number of tasks",
     "Synopsis\n       vqsub -n min_tasks[,max_tasks]\n\nSubmits a parallel job with the number of "
     "tasks.\n"},
    {"-network", "resource", "Sets the network requirement of the job",
     "Synopsis\n       vqsub -network \"network_res_req\"\n\nSets the network requirement of the "
     "job.\n"},
    {"-o | -oo", "io", "Appends (-o) or writes (-oo) the job's standard output to the file",
     "Synopsis\n       vqsub -o output_file\n\nAppends (-o) or writes (-oo) the job's standard "
     "output to the file.\n"},
    {"-outdir", "io", "Creates the output directory for the job's output files",
     "Synopsis\n       vqsub -outdir \"output_directory\"\n\nCreates the output directory for the "
     "job's output files.\n"},
    {"-p", "limit", "Sets the limit of processes for the whole job",
     "Synopsis\n       vqsub -p process_limit\n\nSets the limit of processes for the whole job.\n"},
    {"-pack", "script", "Submits every job request of the file in one pack",
     "Synopsis\n       vqsub -pack job_submission_file\n\nSubmits every job request of the file in "
     "one pack.\n"},
    {"-ptl", "schedule", "Sets the pending time limit of the job",
     "Synopsis\n       vqsub -ptl [hour:]minute\n\nSets the pending time limit of the job.\n"},
    {"-q", "schedule", "Submits the job to one of the queues",
     "Synopsis\n       vqsub -q \"queue_name ...\"\n\nSubmits the job to one of the queues.\n"},
    {"-r", "properties", "Makes the job rerunnable",
     "Synopsis\n       vqsub -r\n\nMakes the job rerunnable.\n"},
    {"-rn", "properties", "Makes the job not rerunnable",
     "Synopsis\n       vqsub -rn\n\nMakes the job not rerunnable.\n"},
    {"-rnc", "notify", "Runs the command when the job's allocation is resized",
     "Synopsis\n       vqsub -rnc resize_notification_cmd\n\nRuns the command when the job's "
     "allocation is resized.\n"},
    {"-s", "properties", "Sends the signal when a queue run window closes",
     "Synopsis\n       vqsub -s signal\n\nSends the signal when a queue run window closes.\n"},
    {"-sla", "schedule", "Attaches the job to the service class",
     "Synopsis\n       vqsub -sla service_class_name\n\nAttaches the job to the service class.\n"},
    {"-sp", "schedule", "Sets the user-assigned priority of the job",
     "Synopsis\n       vqsub -sp priority\n\nSets the user-assigned priority of the job.\n"},
    {"-t", "schedule", "Sets the job's termination deadline",
     "Synopsis\n       vqsub -t [[year:][month:]day:]hour:minute\n\nSets the job's termination "
     "deadline.\n"},
    {"-ti", "schedule", "Terminates the job at once when its dependency can never be met",
     "Synopsis\n       vqsub -ti\n\nTerminates the job at once when its dependency can never be "
     "met.\n"},
    {"-tty", "interactive", "Shows the output of an interactive job on the terminal",
     "Synopsis\n       vqsub -tty\n\nShows the output of an interactive job on the terminal.\n"},
    {"-u", "notify", "Sends mail to the user",
     "Synopsis\n       vqsub -u mail_user\n\nSends mail to the user.\n"},
    {"-ul", "limit", "Passes the current user's shell limits to the job",
     "Synopsis\n       vqsub -ul\n\nPasses the current user's shell limits to the job.\n"},
    {"-v", "limit", "Sets the total process virtual memory limit of the job",
     "Synopsis\n       vqsub -v swap_limit\n\nSets the total process virtual memory limit of the "
     "job.\n"},
    {"-w", "schedule", "Dispatches the job when the dependency expression is true",
     "Synopsis\n       vqsub -w 'dependency_expression'\n\nDispatches the job when the dependency "
     "expression is true.\n"},
    {"-wa", "notify", "Sets the action taken before the job control action",
     "Synopsis\n       vqsub -wa 'signal | command | CHKPNT'\n\nSets the action taken before the "
     "job control action.\n"},
    {"-wt", "notify", "Sets how long before the job control action the warning action runs",
     "Synopsis\n       vqsub -wt '[hour:]minute'\n\nSets how long before the job control action "
     "the warning action runs.\n"},
    {"-x", "resource", "Puts the host running the job into exclusive execution mode",
     "Synopsis\n       vqsub -x\n\nPuts the host running the job into exclusive execution mode.\n"},
    {nullptr, nullptr, nullptr, nullptr},
};
