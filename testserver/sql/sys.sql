-- The objects Oracle keeps in SYS that clients read: DUAL, the session's
-- NLS parameters, version views.
SET search_path = ora, oracle, pg_catalog, public;

CREATE VIEW sys.dual AS SELECT CAST('X' AS varchar(1)) AS dummy;

CREATE FUNCTION ora.nls_parameters() RETURNS TABLE(parameter text, value text) LANGUAGE sql STABLE AS $$
    VALUES ('NLS_LANGUAGE', coalesce(ora.setting('nls_language'), 'AMERICAN')),
           ('NLS_TERRITORY', coalesce(ora.setting('nls_territory'), 'AMERICA')),
           ('NLS_CURRENCY', coalesce(ora.setting('nls_currency'), '$')),
           ('NLS_ISO_CURRENCY', coalesce(ora.setting('nls_iso_currency'), 'AMERICA')),
           ('NLS_NUMERIC_CHARACTERS', coalesce(ora.setting('nls_numeric_characters'), '.,')),
           ('NLS_CALENDAR', 'GREGORIAN'),
           ('NLS_DATE_FORMAT', coalesce(ora.setting('nls_date_format'), 'DD-MON-RR')),
           ('NLS_DATE_LANGUAGE', coalesce(ora.setting('nls_date_language'), 'AMERICAN')),
           ('NLS_SORT', coalesce(ora.setting('nls_sort'), 'BINARY')),
           ('NLS_TIME_FORMAT', coalesce(ora.setting('nls_time_format'), 'HH.MI.SSXFF AM')),
           ('NLS_TIMESTAMP_FORMAT', coalesce(ora.setting('nls_timestamp_format'), 'DD-MON-RR HH.MI.SSXFF AM')),
           ('NLS_TIME_TZ_FORMAT', coalesce(ora.setting('nls_time_tz_format'), 'HH.MI.SSXFF AM TZR')),
           ('NLS_TIMESTAMP_TZ_FORMAT', coalesce(ora.setting('nls_timestamp_tz_format'), 'DD-MON-RR HH.MI.SSXFF AM TZR')),
           ('NLS_DUAL_CURRENCY', coalesce(ora.setting('nls_dual_currency'), '$')),
           ('NLS_COMP', coalesce(ora.setting('nls_comp'), 'BINARY')),
           ('NLS_LENGTH_SEMANTICS', coalesce(ora.setting('nls_length_semantics'), 'BYTE')),
           ('NLS_NCHAR_CONV_EXCP', 'FALSE') $$;
CREATE VIEW sys.nls_session_parameters AS
    SELECT CAST(parameter AS varchar(30)) AS parameter, CAST(value AS varchar(240)) AS value FROM ora.nls_parameters();
CREATE VIEW sys.nls_instance_parameters AS
    SELECT CAST(parameter AS varchar(30)) AS parameter, CAST(value AS varchar(240)) AS value FROM ora.nls_parameters();
CREATE VIEW sys.nls_database_parameters AS
    SELECT CAST(parameter AS varchar(128)) AS parameter, CAST(value AS varchar(64)) AS value FROM ora.nls_parameters()
    UNION ALL VALUES (CAST('NLS_CHARACTERSET' AS varchar(128)), CAST('AL32UTF8' AS varchar(64))),
                     ('NLS_NCHAR_CHARACTERSET', 'AL16UTF16'), ('NLS_RDBMS_VERSION', '19.0.0.0.0');
CREATE VIEW sys.product_component_version AS
    SELECT CAST(product AS varchar(80)) AS product, CAST(version AS varchar(80)) AS version,
           CAST(version AS varchar(80)) AS version_full, CAST(status AS varchar(80)) AS status
    FROM (VALUES ('Oracle Database 19c Enterprise Edition ', '19.0.0.0.0', 'Production'),
                 ('PL/SQL ', '19.0.0.0.0', 'Production'),
                 ('CORE ', '19.0.0.0.0', 'Production'),
                 ('TNS for Linux: ', '19.0.0.0.0', 'Production'),
                 ('NLSRTL ', '19.0.0.0.0', 'Production')) v(product, version, status);
CREATE VIEW sys.v$version AS
    SELECT CAST('Oracle Database 19c Enterprise Edition Release 19.0.0.0.0 - Production' AS varchar(80)) AS banner,
           CAST('Version 19.3.0.0.0' AS varchar(80)) AS banner_full, CAST(0 AS numeric) AS con_id;
