#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "batchlib/calls/batchInit.h"
#include "batchlib/comm/clusterName.h"
#include "batchlib/calls/exceptionTable.h"
#include "batchlib/submit/optionHelp.h"
#include "batchlib/submit/submitOptions.h"

namespace {

// The -m and -clusters lines differ in a cluster of an XL group.
bool isXLCluster() {
    const char* xl = vyqParams[VYR_XL].paramValue;
    if (xl == nullptr || *xl == '\0') {
        return false;
    }
    const char* local = vy_getclustername();
    if (local == nullptr) {
        return true;
    }
    if (strcmp(local, xl) == 0) {
        return true;
    }
    const char* env = getenv("VYR_XL_CLUSTER");
    return env != nullptr && strcmp(env, xl) == 0;
}

void writeLines(const char* const* lines) {
    for (; *lines != nullptr; ++lines) {
        fputs(*lines, stderr);
    }
}

void restartUsage(bool xl) {
    static const char* const kHead[] = {
        "Usage", ": vqrestart [-h] [-V] [-x] [-f] [-N] [-B] [-q \"queue_name...\"] \n",
        "\t\t[-R res_req [-R res_req ...]]\n", nullptr};
    static const char* const kTail[] = {
        "\t\t[-w 'dependency_expression' [-ti]] [-b begin_time] [-t term_time]\n",
        "\t\t[-wa job_warning_action] [-wt job_action_warning_time]\n",
        "\t\t[-c [hour:]minute[/host_name|/host_model]]\n",
        "\t\t[-F file_limit] [-D data_limit]\n",
        "\t\t[-C core_limit] [-M mem_limit] \n",
        "\t\t[-W run_limit[/host_name|/host_model]] \n",
        "\t\t[-S stack_limit] [-E \"pre_exec_command [argument ...]\"]\n",
        "\t\t[-G user_group] [-g job_group] checkpoint_dir[job_ID | \"job_ID[index]\"]\n",
        "\t\t[-a additional_esub_information]\n",
        nullptr};
    writeLines(kHead);
    fputs(xl ? "\t\t[-m \"host_name[+[pref_level]] | host_group[+[pref_level] | "
               "cluster_name[+[pref_level] ...\"]\n"
             : "\t\t[-m \"host_name[+[pref_level]] | host_group[+[pref_level] ...\"]\n",
          stderr);
    writeLines(kTail);
}

void modifyUsage(bool xl) {
    fputs("Usage", stderr);
    fputs(": vqmod [-h] [-V] [-x | -xn]", stderr);
    if ((vyqMode_ & 0x2) != 0) {
        fputs(" [-O]\n", stderr);
        fputs("\t\t[-T time_event | -Tn] [[-X except_handler] ... | -Xn]", stderr);
    }
    fputs("\n", stderr);
    if ((vyqMode_ & 0x1) != 0) {
        static const char* const kLimits[] = {
            "\t\t[-r | -rn] [-N | -Nn] [-B | -Bn] [-hl | -hln]\n",
            "\t\t[-c cpu_limit[/host_spec] | -cn] [-F file_limit | -Fn]\n",
            "\t\t[-M mem_limit | -Mn] [-D data_limit | -Dn] [-S stack_limit | -Sn]\n",
            "\t\t[-p process_limit | -pn] [-T thread_limit | -Tn]\n",
            "\t\t[-C core_limit | -Cn] [-W run_limit[/host_spec] | -Wn ] [-ul | -uln]\n",
            "\t\t[-k chkpnt_dir [init=initial_chkpnt_period] [chkpnt_period] | -kn] [-P "
            "project_name | -Pn]\n",
            "\t\t[-L login_shell | -Ln] [-G user_group | -Gn]\n",
            nullptr};
        writeLines(kLimits);
    }
    static const char* const kMiddle[] = {
        "\t\t[-w depend_cond | -wn] [-ti | -tin] [-R res_req [-R res_req ...]| -Rn] [-J job_name "
        "| -Jn] [-Jd job_description | -Jdn]\n",
        "\t\t[-wa job_warning_action | -wan] [-wt job_action_warning_time | -wtn]\n",
        "\t\t[-q queue_name ... | -qn] [-Q requeue_exit_values | -Qn]\n", nullptr};
    writeLines(kMiddle);
    if (xl) {
        fputs(
            "\t\t[-m \"[host_name|host_group][@cluster_name][[!] | +[pref_level]] | "
            "cluster_name[+[pref_level]] ...\" | -mn]\n",
            stderr);
    } else {
        fputs(
            "\t\t[-m \"host_name[@cluster_name][[!] | +[pref_level]] | host_group[[!] | "
            "+[pref_level]] ...\" | -mn]\n",
            stderr);
        fputs("\t\t[-clusters \"all [~cluster_name] ...\" | -clustersn]\n", stderr);
        fputs(
            "\t\t[-clusters \"cluster_name[+[pref_level]] ... [others[+[pref_level]]]\" | "
            "-clustersn]\n",
            stderr);
    }
    static const char* const kTail[] = {
        "\t\t[-n min_tasks[,max_tasks] | -nn]\n",
        "\t\t[-b begin_time | -bn] [-t term_time | -tn]\n",
        "\t\t[-U reservation_id | -Un]\n",
        "\t\t[-i in_file | -is in_file | -in | -isn]\n",
        "\t\t[-o out_file | -on | -oo out_file] [-e err_file | -en | -eo err_file]\n",
        "\t\t[-u mail_user | -un] [[-f \"lfile op [rfile]\"] ... | -fn] \n",
        "\t\t[-E \"pre_exec_command [argument ...]\" | -En]\n",
        "\t\t[-Ep \"post_exec_command [argument ...]\" | -Epn]\n",
        "\t\t[-sp job_priority | -spn] [-mig migration_threshold | -mign]\n",
        "\t\t[-Z \"new_command\" | -Zs \"new_command\" | -Zsn] \n",
        "\t\t[-ext \"external_scheduler_options\" ] \n",
        "\t\t[-Lp \"license_project\" | -Lpn ] \n",
        "\t\t[-app application_profile | -appn ] \n",
        "\t\t[-ar | -arn ] [-rnc resize_notify_command | -rncn]\n",
        "\t\t[-We run_time[/host_spec] | -We+ run_time | -Wep percentage | -Wen ]\n",
        "\t\t[-cwd \"current_working_directory\" | -cwdn ]\n",
        "\t\t[-v swap_limit | -vn]\n",
        "\t\t[-a additional_esub_information]\n",
        "\t\t[-mg_tmpl none | -mg_tmpln | -mg_vmactionn | -mg_livemigvmn]\n\t\t[-mg_tmpl any | "
        "\"MG_template_name ...\"] [-mg_mtype pm | -mg_mtype vm [[[-mg_vmaction savevm | "
        "livemigvm | requeuejob] | -mg_vmactionn] [-mg_livemigvm y|n | -mg_livemigvmn]] | "
        "-mg_mtype any [[[-mg_vmaction savevm | livemigvm | requeuejob] | -mg_vmactionn] "
        "[-mg_livemigvm y|n | -mg_livemigvmn]] [-mg_chkpntvm \"[init=initial_chkpnt_period "
        "chkpnt_period]\"]\n",
        "\t\t[-outdir \"output_directory\" | -outdirn ]\n",
        "\t\t[-network \"[type=sn_all | sn_single][:protocol=protocol_name[(protocol_count)][,"
        "protocol_name[(protocol_count)]]...][:mode=US | IP] [:usage=shared | "
        "dedicated][:instance=Positive_Integer]\" | -networkn]\n",
        "\t\t[-freq cpu_frequency | -freqn ] \n",
        "\t\t[-hostfile \"host_file\" | -hostfilen ]\n",
        "\t\t[-data \"[host_name:]abs_file_path [[host_name:]abs_file_path ...]\" ... | -data "
        "\"tag:tag_name [tag:tag_name ...]\" ... | -datan ] \n",
        "\t\t[-datagrp data_user_group_name | -datagrpn] \n",
        "\t\t jobId | \"jobId[index_list]\"  \n",
        "\t\t[-ptl pend_time_limit | -ptln ] \n",
        "\t\t[-eptl eligible_pend_time_limit | -eptln ] \n",
        "       vqmod [-g job_group | -gn] [jobId] \n",
        "       vqmod [-sla service_class | -slan] [jobId] \n",
        "       vqmod [-aps absolute_priority | -apsn] [jobId] \n",
        nullptr};
    writeLines(kTail);
}

}  // namespace

void printSubmitHelp(void) {
    printOptionHelp("vqsub", nullptr, optionHelpTable);
}

void printSubmitUsage(unsigned int options, const char* errBuf) {
    const bool xl = isXLCluster();
    if (errBuf != nullptr) {
        return;
    }
    if ((options & VYQ_SUB_RESTART) != 0) {
        restartUsage(xl);
    } else if ((options & VYQ_SUB_MODIFY) != 0) {
        modifyUsage(xl);
    } else {
        printSubmitHelp();
    }
    exit(255);
}
